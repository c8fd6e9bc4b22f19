#pragma once

// An IPv4 address as the user sees it ("192.168.1.20"): the console lock compares, stores and
// shows consoles by it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr_in;

namespace tallywick {

struct Ipv4Address {
  // Host byte order: 192.168.1.20 is 0xC0A80114.
  std::uint32_t value = 0;
  friend bool operator==(Ipv4Address, Ipv4Address) = default;
};

// Dotted decimal, four numbers without leading zeros.
std::string ipv4_text(Ipv4Address address);
// Exactly four dot-separated decimal numbers 0..255, each "0" or without a leading zero (a
// leading zero reads as octal to some tools), nothing else around them; empty otherwise.
std::optional<Ipv4Address> parse_ipv4(std::string_view text);
// The address of a socket address's host.
Ipv4Address ipv4_of(const sockaddr_in& address);

}  // namespace tallywick
