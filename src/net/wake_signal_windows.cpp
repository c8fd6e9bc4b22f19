// The wake signal on Windows: WSAPoll waits only for sockets, so the signal is a UDP socket bound
// to the loopback address and connected to itself; raising sends it one byte.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/wake_signal.h"

namespace tallywick {
namespace {

SOCKET native(int descriptor) { return static_cast<SOCKET>(descriptor); }

}  // namespace

WakeSignal::WakeSignal() {
  const int socket = open_socket(SOCK_DGRAM);
  if (socket == kInvalidSocket) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int length = sizeof address;
  const bool bound =
      ::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      ::connect(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      set_socket_blocking(socket, false);
  if (!bound) {
    close_socket(socket);
    return;
  }
  disable_udp_connection_reset(socket);
  read_end_ = socket;
  write_end_ = socket;
}

WakeSignal::~WakeSignal() {
  if (read_end_ != kInvalidSocket) close_socket(read_end_);
}

void WakeSignal::raise() {
  if (!valid() || pending_.exchange(true)) return;
  const char one = 1;
  // Non-blocking: a full buffer already wakes the waiter.
  ::send(native(write_end_), &one, 1, 0);
}

void WakeSignal::clear() {
  if (!valid()) return;
  char buffer[16];
  while (::recv(native(read_end_), buffer, sizeof buffer, 0) > 0) {
  }
  // Only once drained: a raise between the reset and the drain would leave the flag set with
  // nothing left to read, and every later raise would be skipped. A raise skipped meanwhile is
  // no loss, since the waiter reads what it announced after this returns.
  pending_.store(false);
}

ReadyState WakeSignal::wait_readable(int socket, int milliseconds, bool& raised) {
  raised = false;
  if (!valid()) return tallywick::wait_readable(socket, milliseconds);
  WSAPOLLFD entries[2] = {};
  entries[0].fd = native(socket);
  entries[0].events = POLLRDNORM;
  entries[1].fd = native(read_end_);
  entries[1].events = POLLRDNORM;
  const int result = ::WSAPoll(entries, 2, milliseconds);
  if (result == SOCKET_ERROR) return ReadyState::failed;
  if (result == 0) return ReadyState::timed_out;
  raised = entries[1].revents != 0;
  return entries[0].revents != 0 ? ReadyState::readable : ReadyState::timed_out;
}

}  // namespace tallywick
