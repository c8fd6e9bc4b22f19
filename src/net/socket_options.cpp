#include "net/socket_options.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

namespace tallywick {
namespace {

bool set_int_option(int descriptor, int level, int name, int value) {
  return ::setsockopt(descriptor, level, name, &value, sizeof value) == 0;
}

bool set_time_option(int descriptor, int name, int milliseconds) {
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = (milliseconds % 1000) * 1000;
  return ::setsockopt(descriptor, SOL_SOCKET, name, &value, sizeof value) == 0;
}

}  // namespace

bool set_reuse_addr(int descriptor) {
  return set_int_option(descriptor, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool set_receive_timeout(int descriptor, int milliseconds) {
  return set_time_option(descriptor, SO_RCVTIMEO, milliseconds);
}

bool set_send_timeout(int descriptor, int milliseconds) {
  return set_time_option(descriptor, SO_SNDTIMEO, milliseconds);
}

bool set_no_delay(int descriptor) {
  return set_int_option(descriptor, IPPROTO_TCP, TCP_NODELAY, 1);
}

sockaddr_in make_bind_address(std::uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  return address;
}

std::uint16_t bound_port(int descriptor) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return 0;
  }
  return ntohs(address.sin_port);
}

ReadyState wait_readable(int descriptor, int milliseconds) {
  pollfd entry{};
  entry.fd = descriptor;
  entry.events = POLLIN;
  const int result = ::poll(&entry, 1, milliseconds);
  if (result < 0) return ReadyState::failed;
  return result == 0 ? ReadyState::timed_out : ReadyState::readable;
}

}  // namespace tallywick
