/*
 * Converts IPv4 addresses between dotted text, the socket structure and one host-order number
 * whose highest eight bits hold the first part, so formatted text parses back to the same value.
 */
#include "net/ipv4_address.h"

#include "net/socket_system.h"

namespace tallywick {

std::string ipv4_text(Ipv4Address address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) text.push_back('.');
    text.append(std::to_string((address.value >> shift) & 0xffu));
  }
  return text;
}

std::optional<Ipv4Address> parse_ipv4(std::string_view text) {
  std::uint32_t value = 0;
  std::size_t position = 0;
  for (int part = 0; part < 4; ++part) {
    if (part != 0) {
      if (position >= text.size() || text[position] != '.') return std::nullopt;
      ++position;
    }
    const std::size_t start = position;
    std::uint32_t number = 0;
    // Stopping after three digits keeps the number at 999 or less; in "1234" the fourth digit then
    // fails the dot or end check.
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
           position - start < 3) {
      number = number * 10 + static_cast<std::uint32_t>(text[position] - '0');
      ++position;
    }
    const std::size_t digits = position - start;
    if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    // Earlier parts move up eight bits each time: after "1.2" the value is 1 * 256 + 2 = 258.
    value = (value << 8) | number;
  }
  if (position != text.size()) return std::nullopt;
  return Ipv4Address{value};
}

Ipv4Address ipv4_of(const sockaddr_in& address) {
  return Ipv4Address{static_cast<std::uint32_t>(ntohl(address.sin_addr.s_addr))};
}

}  // namespace tallywick
