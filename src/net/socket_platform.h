#pragma once

// The operating-system side of the socket layer. Everything that differs between socket APIs
// sits behind these functions, so the server and the framed I/O stay portable.

#include <cstddef>
#include <string>

namespace tallywick {

inline constexpr int kInvalidSocket = -1;

bool socket_is_valid(int descriptor);
void close_socket(int descriptor);

// The calling thread's last socket error number, and the system's text for one.
int socket_last_error();
std::string socket_error_text(int error);
// True for the errors a receive timeout or an interrupted call leave behind.
bool socket_error_is_retryable(int error);

// The first argument of a `select` over the single descriptor `descriptor`.
int socket_select_nfds(int descriptor);

// Start-up and shutdown of the platform's socket library; true on success.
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

}  // namespace tallywick
