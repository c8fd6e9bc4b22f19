/*
 * Sends one JSON request over UDP and waits until a datagram answers it or the deadline passes.
 * Each datagram received goes through read_reply(), which turns a matching response into a
 * DiscoveryReply and rejects the rest, so unrelated traffic only costs another turn of the wait
 * loop. The sender's address is added afterwards, since it comes from the socket and not from the
 * JSON.
 */
#include "discovery_client.h"

#include <array>
#include <limits>

#include "client_messages.h"
#include "client_socket.h"
#include "json/json_value.h"
#include "json_fields.h"
#include "net/file_descriptor.h"
#include "net/socket_platform.h"
#include "net/socket_system.h"

namespace tallywick {
namespace {

std::optional<DiscoveryReply> read_reply(std::string_view text, std::uint64_t request_id) {
  const auto json = JsonValue::parse(text);
  if (!json || !json->is_object()) return std::nullopt;
  if (json->member("type").as_string() != "discovery_response") return std::nullopt;
  if (json->member("request_id").as_uint64(0) != request_id) return std::nullopt;

  DiscoveryReply reply;
  reply.text = std::string(text);
  reply.request_id = request_id;
  reply.name = json->member("name").as_string();
  reply.server_version = json->member("server_version").as_string();
  reply.server_protocol_version = read_i32(*json, "server_protocol_version");
  reply.compatible = json->member("compatible").as_bool(false);
  const std::uint64_t port = json->member("tcp_port").as_uint64(0);
  // A port that does not fit in 16 bits becomes 0 instead of wrapping: 74863 would otherwise turn
  // into 9327.
  reply.tcp_port = port <= std::numeric_limits<std::uint16_t>::max()
                       ? static_cast<std::uint16_t>(port)
                       : std::uint16_t{0};
  reply.session_id = json->member("session_id").as_string();
  reply.connected = json->member("connected").as_bool(false);
  reply.update = read_update_info(json->member("x32_update"));
  return reply;
}

}  // namespace

X32UpdateInfo read_update_info(const JsonValue& x32_update) {
  X32UpdateInfo info;
  info.available = x32_update.member("available").as_bool(false);
  info.filename = x32_update.member("filename").as_string();
  info.size_bytes = x32_update.member("size_bytes").as_uint64(0);
  info.mtime_unix_ms = x32_update.member("mtime_unix_ms").as_uint64(0);
  return info;
}

std::optional<DiscoveryReply> discover_server(std::string_view host, std::uint16_t port,
                                              std::uint64_t request_id,
                                              std::int32_t protocol_version,
                                              std::chrono::milliseconds timeout) {
  // Fixed before the name is resolved, so a slow lookup uses up part of the timeout. Ignored
  // datagrams do not extend it either.
  const auto deadline = ClientClock::now() + timeout;
  const auto ipv4 = resolve_ipv4(host);
  if (!ipv4) return std::nullopt;
  FileDescriptor socket(open_socket(SOCK_DGRAM));
  // Non-blocking, so a receive that finds nothing after a wake-up returns to the loop instead of
  // hanging past the deadline.
  if (!socket || !set_socket_blocking(socket.get(), false)) return std::nullopt;
  // On Windows an ICMP "port unreachable" answer can otherwise make a later receive on the socket
  // fail.
  disable_udp_connection_reset(socket.get());
  // Without SO_BROADCAST the system refuses to send to a broadcast address. A single host does not
  // need it, so the result is not checked.
  const int on = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
               sizeof on);

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = *ipv4;
  const std::string request = encode_request(DiscoveryRequest{request_id, protocol_version});
  if (socket_send_to(socket.get(), request.data(), request.size(), server) < 0) {
    return std::nullopt;
  }

  // Larger than any UDP payload over IPv4, so a reply is not cut short.
  std::array<char, 65536> datagram;
  while (wait_readable(socket.get(), deadline)) {
    sockaddr_in sender{};
    const std::ptrdiff_t received =
        socket_receive_from(socket.get(), datagram.data(), datagram.size(), sender);
    if (received <= 0) continue;
    auto reply = read_reply(std::string_view(datagram.data(), static_cast<std::size_t>(received)),
                            request_id);
    if (!reply) continue;
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
    // Taken from the sender, because after a broadcast the address asked is not the server's own.
    reply->server_address = address;
    return reply;
  }
  return std::nullopt;
}

}  // namespace tallywick
