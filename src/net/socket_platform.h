#pragma once

// The operating-system side of the socket layer. Everything that differs between socket APIs
// sits behind these functions, so the server and the framed I/O stay portable. One source file
// per system implements them: socket_platform_posix.cpp and socket_platform_windows.cpp.
//
// Descriptors are ints everywhere. A Windows SOCKET is pointer-sized, but its value is a kernel
// handle, which Windows keeps within 32 bits, and INVALID_SOCKET converts to -1.

#include <cstddef>
#include <string>

struct sockaddr_in;

namespace tallywick {

inline constexpr int kInvalidSocket = -1;

// Error numbers that portable code reports itself, in the system's numbering: what a blocking
// transfer reports when the socket's timeout expires, and a message too long to send.
extern const int kSocketTimedOutError;
extern const int kSocketMessageTooLongError;

bool socket_is_valid(int descriptor);
void close_socket(int descriptor);

// A new IPv4 socket of `type` (SOCK_STREAM or SOCK_DGRAM) that child processes do not inherit,
// or kInvalidSocket with the error in socket_last_error.
int open_socket(int type);
// The next connection on a listener, or kInvalidSocket. Waits at most the listener's receive
// timeout, which then ends the call with a retryable error. `peer`, when given, receives the
// address of the connection's other end.
int accept_connection(int listener, sockaddr_in* peer = nullptr);
bool set_socket_blocking(int descriptor, bool blocking);

// The calling thread's last socket error number, and the system's text for one (one line, no
// trailing line break).
int socket_last_error();
std::string socket_error_text(int error);
// True for the errors a receive timeout or an interrupted call leave behind.
bool socket_error_is_retryable(int error);
// True for the error of a non-blocking call that would have had to wait.
bool socket_error_would_block(int error);
// A non-blocking connect that has started and goes on in the background.
bool socket_error_connect_in_progress(int error);
bool socket_error_connection_refused(int error);

// The first argument of a `select` over the single descriptor `descriptor`.
int socket_select_nfds(int descriptor);

// Start-up and shutdown of the platform's socket library; true on success. Calls pair up: every
// successful initialize is matched by one shutdown.
bool initialize_socket_platform();
void shutdown_socket_platform();
// Keeps a UDP socket usable after an ICMP port-unreachable for an earlier reply.
void disable_udp_connection_reset(int descriptor);

// One send of up to `count` bytes that never raises the broken-pipe signal, and one receive of up
// to `count` bytes. Both return what the system call returns (bytes moved, 0 for a receive at the
// peer's orderly close, negative on error with the error in socket_last_error), restarting calls
// that a signal interrupted before any byte moved.
std::ptrdiff_t socket_send(int descriptor, const void* data, std::size_t count);
std::ptrdiff_t socket_receive(int descriptor, void* buffer, std::size_t count);
// The same without ever waiting: when nothing can move now they fail with an error for which
// socket_error_would_block holds.
std::ptrdiff_t socket_send_nonblocking(int descriptor, const void* data, std::size_t count);
std::ptrdiff_t socket_receive_nonblocking(int descriptor, void* buffer, std::size_t count);

// One datagram. A datagram longer than `count` is cut to `count` bytes, and the cut bytes count
// as received. `sender` is filled with the source address.
std::ptrdiff_t socket_receive_from(int descriptor, void* buffer, std::size_t count,
                                   sockaddr_in& sender);
std::ptrdiff_t socket_send_to(int descriptor, const void* data, std::size_t count,
                              const sockaddr_in& receiver);

enum class ReadyState { readable, writable, timed_out, failed };

// Waits up to `milliseconds` for one descriptor to become readable (writable). A hang-up or
// error on the socket also counts as ready: the call that follows reports it. Works for any
// descriptor number; a wait that a signal interrupts goes on. On `failed` the error is in
// socket_last_error.
ReadyState wait_readable(int descriptor, int milliseconds);
ReadyState wait_writable(int descriptor, int milliseconds);

}  // namespace tallywick
