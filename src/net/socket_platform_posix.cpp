// The socket layer on POSIX systems (Linux; macOS differs only where docs/porting.md says).

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/socket_platform.h"
#include "net/socket_system.h"

namespace tallywick {
namespace {

ReadyState wait_for(int descriptor, short events, int milliseconds, ReadyState ready) {
  while (true) {
    pollfd entry{descriptor, events, 0};
    const int result = ::poll(&entry, 1, milliseconds);
    if (result > 0) return ready;
    if (result == 0) return ReadyState::timed_out;
    if (errno != EINTR) return ReadyState::failed;
  }
}

template <typename Call>
std::ptrdiff_t restarting(Call&& call) {
  ssize_t result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

const int kSocketTimedOutError = EAGAIN;  // Linux reports an expired SO_SNDTIMEO so
const int kSocketMessageTooLongError = EMSGSIZE;

bool socket_is_valid(int descriptor) { return descriptor != kInvalidSocket; }

void close_socket(int descriptor) { ::close(descriptor); }

int open_socket(int type) { return ::socket(AF_INET, type | SOCK_CLOEXEC, 0); }

// SO_RCVTIMEO bounds accept on Linux, so the call itself keeps the listener's timeout. The
// connection is close-on-exec from the start: a child process the host starts must not keep a
// console's connection open after the server has closed it.
int accept_connection(int listener, sockaddr_in* peer) {
  socklen_t length = sizeof(sockaddr_in);
  return ::accept4(listener, reinterpret_cast<sockaddr*>(peer),
                   peer != nullptr ? &length : nullptr, SOCK_CLOEXEC);
}

bool set_socket_blocking(int descriptor, bool blocking) {
  const int flags = ::fcntl(descriptor, F_GETFL, 0);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(descriptor, F_SETFL, wanted) == 0;
}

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

bool socket_error_would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool socket_error_connect_in_progress(int error) { return error == EINPROGRESS; }

bool socket_error_connection_refused(int error) { return error == ECONNREFUSED; }

int socket_select_nfds(int descriptor) { return descriptor + 1; }

bool initialize_socket_platform() { return true; }

void shutdown_socket_platform() {}

// Linux does not report ICMP errors on an unconnected UDP socket, so there is nothing to turn off.
void disable_udp_connection_reset(int /*descriptor*/) {}

std::ptrdiff_t socket_send(int descriptor, const void* data, std::size_t count) {
  return restarting([&] { return ::send(descriptor, data, count, MSG_NOSIGNAL); });
}

std::ptrdiff_t socket_receive(int descriptor, void* buffer, std::size_t count) {
  return restarting([&] { return ::recv(descriptor, buffer, count, 0); });
}

std::ptrdiff_t socket_send_nonblocking(int descriptor, const void* data, std::size_t count) {
  return restarting([&] { return ::send(descriptor, data, count, MSG_NOSIGNAL | MSG_DONTWAIT); });
}

std::ptrdiff_t socket_receive_nonblocking(int descriptor, void* buffer, std::size_t count) {
  return restarting([&] { return ::recv(descriptor, buffer, count, MSG_DONTWAIT); });
}

// Without MSG_TRUNC, Linux returns the cut length of a longer datagram.
std::ptrdiff_t socket_receive_from(int descriptor, void* buffer, std::size_t count,
                                   sockaddr_in& sender) {
  socklen_t length = sizeof sender;
  return ::recvfrom(descriptor, buffer, count, 0, reinterpret_cast<sockaddr*>(&sender), &length);
}

// A datagram socket never raises the broken-pipe signal, so no flag is needed here.
std::ptrdiff_t socket_send_to(int descriptor, const void* data, std::size_t count,
                              const sockaddr_in& receiver) {
  return ::sendto(descriptor, data, count, 0, reinterpret_cast<const sockaddr*>(&receiver),
                  sizeof receiver);
}

ReadyState wait_readable(int descriptor, int milliseconds) {
  return wait_for(descriptor, POLLIN, milliseconds, ReadyState::readable);
}

ReadyState wait_writable(int descriptor, int milliseconds) {
  return wait_for(descriptor, POLLOUT, milliseconds, ReadyState::writable);
}

}  // namespace tallywick
