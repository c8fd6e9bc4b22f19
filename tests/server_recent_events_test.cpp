// What the server leaves in the recent-events list for the status action: discovery requests,
// connections, hellos and closes, each naming the console's address, while standard error keeps
// exactly its lines; and a TCP port that cannot be bound, known as soon as start returns.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/recent_events.h"
#include "net/file_descriptor.h"
#include "net/network_server.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "net/socket_system.h"
#include "support/log_capture.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/test_client.h"

namespace tallywick::test {
namespace {

// Asks for the list anew on each call, so a wait that polls through here sees events added in the
// meantime.
std::vector<std::string> event_texts() {
  std::vector<std::string> result;
  for (const RecentEvent& event : recent_events()) result.push_back(event.text);
  return result;
}

// regex_match has to cover the whole event text, not a part of it. A pattern that leaves the
// address open must therefore end in " .*".
bool has_event(const std::string& pattern) {
  const std::regex expression(pattern);
  for (const std::string& text : event_texts()) {
    if (std::regex_match(text, expression)) return true;
  }
  return false;
}

// True when `patterns` match whole events of the list in this order (others may lie between).
bool events_in_order(const std::vector<std::string>& patterns) {
  // Index of the first pattern still without a match. One event moves it on by at most one, so a
  // pattern listed twice, such as the two "TCP client connected" lines below, needs two separate
  // events.
  std::size_t next = 0;
  for (const std::string& text : event_texts()) {
    if (next < patterns.size() && std::regex_match(text, std::regex(patterns[next]))) ++next;
  }
  return next == patterns.size();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).push_back('\n');
  return text;
}

// Sends one discovery request over loopback and waits up to 2 s for a reply. The wait makes sure
// the server has dealt with the request before the caller opens its first connection, which the
// ordered check of events relies on.
void send_discovery(std::uint16_t udp_port) {
  const FileDescriptor socket(open_socket(SOCK_DGRAM));
  sockaddr_in address = make_bind_address(udp_port);
  // The bind address is reused as the destination with only its host replaced. Sending to loopback
  // is what makes the event name 127.0.0.1.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "{\"type\":\"discover\",\"request_id\":5,\"protocol_version\":16}";
  socket_send_to(socket.get(), request.data(), request.size(), address);
  ASSERT_EQ(wait_readable(socket.get(), 2000), ReadyState::readable) << "no discovery reply";
}

class ServerRecentEventsTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the host is used.
    if (HasFatalFailure()) return;
    start_main_thread_and_wait_for_snapshot();
    // Drops whatever starting the server, or an earlier test in the same process, has left in the
    // list, so each test sees its own events.
    forget_recent_events();
  }
};

TEST_F(ServerRecentEventsTest, DiscoveryHellosAndClosesNameTheConsolesAddress) {
  LogCapture log;
  send_discovery(server->bound_udp_port());

  TestClient accepted(port());
  const std::string session = open_session(accepted);
  ASSERT_FALSE(session.empty());

  TestClient refused(port());
  // Protocol 15 against the server's 16 gets a hello_ack with accepted false, after which the
  // server closes the connection.
  ASSERT_TRUE(refused.send_json(hello_text(15)));
  const auto ack = refused.read_until("hello_ack");
  ASSERT_TRUE(ack && !payload_bool(*ack, "accepted"));
  ASSERT_TRUE(refused.wait_closed());
  // The refused connection's end must be in the list before the accepted one is closed. Otherwise
  // the two disconnects could be recorded in either order and the ordered check below would be
  // unreliable.
  ASSERT_TRUE(wait_until(
      [] { return has_event("TCP client disconnected fd=\\d+ session=none .*"); }, 2000ms));

  accepted.close();
  const std::string ended = "TCP client disconnected fd=\\d+ session=" + session + " .*";
  // This disconnect is the last event expected, so once it is there the whole list can be
  // compared.
  ASSERT_TRUE(wait_until([&] { return has_event(ended); }, 2000ms)) << joined(event_texts());

  const std::string from = " address=127\\.0\\.0\\.1";
  EXPECT_TRUE(events_in_order({
      "discovery request answered protocol=16" + from,
      "TCP client connected fd=\\d+" + from,
      "hello accepted fd=\\d+ session=" + session + " client=test-console" + from,
      "TCP client connected fd=\\d+" + from,
      "hello refused fd=\\d+ reason=protocol_version_mismatch protocol=15 expected=16 "
      "client=test-console update=none" +
          from,
      "closing TCP client after protocol mismatch without update token fd=\\d+" + from,
      "TCP client disconnected fd=\\d+ session=none" + from,
      "TCP client frame receive ended fd=\\d+ session=" + session + from,
      "TCP client disconnected fd=\\d+ session=" + session + from,
  })) << joined(event_texts());

  // Standard error: the same closes, word for word as before, and nothing new.
  const std::string text = log.text();
  // The newline directly after the digits shows that the line ends at the fd, with no address
  // behind it as in the event list.
  EXPECT_TRUE(std::regex_search(text, std::regex("tallywick: TCP client connected fd=\\d+\n")));
  EXPECT_TRUE(std::regex_search(
      text, std::regex("tallywick: TCP client disconnected fd=\\d+ session=" + session + "\n")));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("address=")));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("hello ")));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("discovery request")));
}

TEST_F(ServerRecentEventsTest, HelloRefusedWithAnUpdateOnOfferSaysSo) {
  // With a binary in the data directory the refusal reads update=offered instead of update=none.
  // Protocol 17 also shows that a console newer than the server is refused, not only an older one.
  write_update_binary("new console program");
  TestClient client(port());
  ASSERT_TRUE(client.send_json(hello_text(17)));
  ASSERT_TRUE(client.read_until("hello_ack"));
  EXPECT_TRUE(
      has_event("hello refused fd=\\d+ reason=protocol_version_mismatch protocol=17 expected=16 "
                "client=test-console update=offered address=127\\.0\\.0\\.1"))
      << joined(event_texts());
}

TEST(ServerListenerTest, StartReturnsWithTheListenerBoundOrItsFailureKnown) {
  const auto data = std::filesystem::temp_directory_path();
  // Port 0 lets the system pick a free port, so bound_tcp_port must report the number really bound
  // and not the 0 passed in.
  NetworkServer free_port(data, 0, 0);
  ASSERT_TRUE(free_port.start());
  EXPECT_NE(free_port.bound_tcp_port(), 0) << "bound before start returned";
  EXPECT_EQ(free_port.tcp_listen_failure(), "");

  // The port taken by a listener of our own, and the system's words for that.
  const FileDescriptor blocker(open_socket(SOCK_STREAM));
  // The blocker also binds port 0, and bound_port reads back which port it got. It stays open to
  // the end of the test, so the port remains taken.
  sockaddr_in address = make_bind_address(0);
  ASSERT_EQ(::bind(blocker.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker.get(), 1), 0);
  const std::uint16_t taken = bound_port(blocker.get());
  address = make_bind_address(taken);
  const FileDescriptor probe(open_socket(SOCK_STREAM));
  // A second bind to the taken port fails on purpose. Its error text becomes the expected wording,
  // so the test holds on each platform; the error is read at once, before another socket call can
  // replace it.
  ASSERT_NE(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string address_in_use = socket_error_text(socket_last_error());

  // The list is emptied and the capture begun just before the second server starts, so nothing
  // from free_port counts towards the failure checked below.
  forget_recent_events();
  LogCapture log;
  NetworkServer blocked(data, taken, 0);
  // A TCP port that can't be bound does not make start return false. The caller learns of it from
  // tcp_listen_failure.
  ASSERT_TRUE(blocked.start());
  const std::string failure =
      "failed to bind TCP port " + std::to_string(taken) + ": " + address_in_use;
  EXPECT_EQ(blocked.tcp_listen_failure(), failure);
  EXPECT_EQ(log.text(), "tallywick: " + failure + "\n") << "logged once, before start returned";
  EXPECT_THAT(event_texts(), testing::Contains(failure));
  EXPECT_TRUE(blocked.running()) << "discovery still runs";
  blocked.stop();
  free_port.stop();
}

}  // namespace
}  // namespace tallywick::test
