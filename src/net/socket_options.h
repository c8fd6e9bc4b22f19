#pragma once

// Socket options and small socket queries used by the server's listeners and connections.
// Each setter returns whether the system call succeeded.

#include <netinet/in.h>

#include <cstdint>

namespace tallywick {

bool set_reuse_addr(int descriptor);
// Bounds every blocking receive and accept on the socket.
bool set_receive_timeout(int descriptor, int milliseconds);
// Bounds every blocking send on the socket.
bool set_send_timeout(int descriptor, int milliseconds);
// Turns Nagle's algorithm off.
bool set_no_delay(int descriptor);

// 0.0.0.0:port, every other byte zero.
sockaddr_in make_bind_address(std::uint16_t port);

// The local port a socket is bound to, or 0 when it cannot be read.
std::uint16_t bound_port(int descriptor);

enum class ReadyState { readable, timed_out, failed };

// Waits up to `milliseconds` for one descriptor to become readable. A hang-up or error on the
// socket also counts as readable: the read that follows reports it. Works for any descriptor
// number. On `failed` the error is in socket_last_error.
ReadyState wait_readable(int descriptor, int milliseconds);

}  // namespace tallywick
