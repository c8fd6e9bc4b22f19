#pragma once

// Socket options and small socket queries used by the server's listeners and connections.
// Each setter returns whether the system call succeeded. The readiness waits are part of the
// platform layer (net/socket_platform.h), included here for the callers that wait.

#include <cstdint>
#include <string>

#include "net/socket_platform.h"
#include "net/socket_system.h"

namespace tallywick {

// Lets a restarted server bind its port again while old connections linger (see
// socket_options_<os>.cpp for what that takes on each system).
bool set_reuse_addr(int descriptor);
// Bounds every blocking receive and accept on the socket.
bool set_receive_timeout(int descriptor, int milliseconds);
// Bounds every blocking send on the socket.
bool set_send_timeout(int descriptor, int milliseconds);
// Turns Nagle's algorithm off.
bool set_no_delay(int descriptor);

// 0.0.0.0:port, every other byte zero.
sockaddr_in make_bind_address(std::uint16_t port);

// The IPv4 address in dotted decimal ("192.168.1.20"), without the port.
std::string address_text(const sockaddr_in& address);

// The local port a socket is bound to, or 0 when it cannot be read.
std::uint16_t bound_port(int descriptor);

}  // namespace tallywick
