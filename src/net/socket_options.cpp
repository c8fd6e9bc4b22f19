/*
 * Socket helpers that need no per-system variant, converting between the network byte order of
 * socket addresses and the host's order.
 */
#include "net/socket_options.h"

#include <cstring>

namespace tallywick {

// Winsock takes option values as char pointers; POSIX takes void pointers, which char pointers
// convert to.
bool set_no_delay(int descriptor) {
  const int value = 1;
  return ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

sockaddr_in make_bind_address(std::uint16_t port) {
  sockaddr_in address;
  // Clears the padding bytes too, which the assignments below do not touch.
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  return address;
}

std::string address_text(const sockaddr_in& address) {
  const std::uint32_t host_order = ntohl(address.sin_addr.s_addr);
  std::string text;
  // Highest byte first: 0xC0A80114 gives 192 at shift 24, then 168, 1 and 20.
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) text.push_back('.');
    text.append(std::to_string((host_order >> shift) & 0xff));
  }
  return text;
}

// After a bind to port 0 this tells which port the system chose.
std::uint16_t bound_port(int descriptor) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace tallywick
