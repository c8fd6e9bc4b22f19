#pragma once

// Socket queries only tests need, one source file per system.

namespace tallywick::test {

// Bytes that have arrived on a socket and wait to be read; 0 when that cannot be read.
int socket_unread_bytes(int descriptor);

// Whether a child process started now would inherit the socket (no close-on-exec flag on POSIX,
// the handle's inherit flag on Windows).
bool socket_is_inheritable(int descriptor);

// The error a socket call on descriptor -1 fails with.
extern const int kInvalidDescriptorError;

}  // namespace tallywick::test
