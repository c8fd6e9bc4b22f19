#pragma once

// Two connected stream sockets in this process, for tests of code that reads and writes one. Like
// socketpair, `ends` receives two descriptors the caller closes (close_socket); both block and
// have no timeouts. Both functions return false, leaving nothing open, when the system refuses.

namespace tallywick::test {

// socketpair(AF_UNIX) on POSIX systems; a loopback TCP connection on Windows, which has no
// socketpair for stream sockets. One source file per system.
bool open_stream_pair(int ends[2]);

// A loopback TCP connection through the project's socket layer, with Nagle's algorithm off so
// that small writes arrive at once: ends[0] connected, ends[1] accepted.
bool open_loopback_tcp_pair(int ends[2]);

}  // namespace tallywick::test
