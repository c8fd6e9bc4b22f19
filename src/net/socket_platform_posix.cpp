#include "net/socket_platform.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace tallywick {

bool socket_is_valid(int descriptor) { return descriptor != kInvalidSocket; }

void close_socket(int descriptor) { ::close(descriptor); }

int socket_last_error() { return errno; }

std::string socket_error_text(int error) {
  // strerror is not thread-safe; the GNU strerror_r may return a static text instead of
  // filling the buffer, so use what it returns.
  char buffer[256] = {};
  return std::string(::strerror_r(error, buffer, sizeof buffer));
}

bool socket_error_is_retryable(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ETIMEDOUT;
}

int socket_select_nfds(int descriptor) { return descriptor + 1; }

bool initialize_socket_platform() { return true; }

void shutdown_socket_platform() {}

// Linux does not report ICMP errors on an unconnected UDP socket, so there is nothing to turn off.
void disable_udp_connection_reset(int /*descriptor*/) {}

std::ptrdiff_t socket_send(int descriptor, const void* data, std::size_t count) {
  ssize_t result = 0;
  do {
    result = ::send(descriptor, data, count, MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  return result;
}

std::ptrdiff_t socket_receive(int descriptor, void* buffer, std::size_t count) {
  ssize_t result = 0;
  do {
    result = ::recv(descriptor, buffer, count, 0);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace tallywick
