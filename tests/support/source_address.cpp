/*
 * Sends loopback datagrams from a chosen source address and checks what arrives. udp_socket_from
 * supplies the bound socket for both checks, and an invalid descriptor from it makes either one
 * answer false. Each check waits with a time limit, so a lost datagram ends in false.
 */
#include "support/source_address.h"

#include <string_view>

#include "net/ipv4_address.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "net/socket_system.h"

namespace tallywick::test {
namespace {

constexpr std::string_view kDiscoverRequest =
    "{\"type\":\"discover\",\"request_id\":77,\"protocol_version\":16}";

}  // namespace

FileDescriptor udp_socket_from(const char* source) {
  const auto address_value = parse_ipv4(source);
  if (!address_value) return FileDescriptor();
  FileDescriptor socket(open_socket(SOCK_DGRAM));
  if (!socket) return socket;
  sockaddr_in address = make_bind_address(0);
  address.sin_addr.s_addr = htonl(address_value->value);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    socket.reset();
  }
  return socket;
}

bool loopback_source_kept(const char* source) {
  const auto expected = parse_ipv4(source);
  const FileDescriptor sender = udp_socket_from(source);
  const FileDescriptor receiver = udp_socket_from("127.0.0.1");
  if (!expected || !sender || !receiver) return false;
  const std::uint16_t port = bound_port(receiver.get());
  if (port == 0) return false;
  sockaddr_in bound = make_bind_address(port);
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char probe = 'p';
  // The result is not looked at, because a failed send leaves nothing to read and the wait below
  // then ends in false.
  socket_send_to(sender.get(), &probe, 1, bound);
  if (wait_readable(receiver.get(), 2000) != ReadyState::readable) return false;
  char buffer[16];
  sockaddr_in from{};
  return socket_receive_from(receiver.get(), buffer, sizeof buffer, from) == 1 &&
         ipv4_of(from) == *expected;
}

bool discovery_answered(const char* source, std::uint16_t udp_port,
                        std::chrono::milliseconds timeout) {
  const FileDescriptor socket = udp_socket_from(source);
  if (!socket) return false;
  sockaddr_in server = make_bind_address(udp_port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socket_send_to(socket.get(), kDiscoverRequest.data(), kDiscoverRequest.size(), server);
  if (wait_readable(socket.get(), static_cast<int>(timeout.count())) != ReadyState::readable) {
    return false;
  }
  char buffer[4096];
  sockaddr_in sender{};
  const auto received = socket_receive_from(socket.get(), buffer, sizeof buffer, sender);
  // The sign is tested first, since a negative result cast to size_t would become a huge length.
  return received > 0 && std::string_view(buffer, static_cast<std::size_t>(received))
                                 .find("\"discovery_response\"") != std::string_view::npos;
}

}  // namespace tallywick::test
