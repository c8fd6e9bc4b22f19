#pragma once

// Finding a server: one "discover" datagram to UDP port 9327 and its "discovery_response".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "protocol/protocol.h"

namespace tallywick {

inline constexpr std::uint16_t kDefaultServerPort = 9327;

struct DiscoveryReply {
  std::string server_address;  // dotted IPv4 address the reply came from
  std::string text;            // the reply as received
  std::uint64_t request_id = 0;
  std::string name;
  std::string server_version;
  std::int32_t server_protocol_version = 0;
  bool compatible = false;
  std::uint16_t tcp_port = 0;
  std::string session_id;
  bool connected = false;
  X32UpdateInfo update;
};

// Reads the update description ("x32_update") carried by discovery, hello and keepalive replies.
X32UpdateInfo read_update_info(const JsonValue& x32_update);

// Sends one request to `host` (a broadcast address works too) and waits for the reply that
// answers it; other datagrams are ignored. Nothing on timeout or a socket failure.
std::optional<DiscoveryReply> discover_server(std::string_view host, std::uint16_t port,
                                              std::uint64_t request_id,
                                              std::int32_t protocol_version,
                                              std::chrono::milliseconds timeout);

}  // namespace tallywick
