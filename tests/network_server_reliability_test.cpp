// The server under awkward clients, each case bounded in time and count and on loopback only.
// After each: no descriptor or thread left behind, and the server still serves a new console.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/network_server.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/test_client.h"

namespace tallywick::test {
namespace {

using Clock = std::chrono::steady_clock;

class NetworkServerReliabilityTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    start_main_thread_and_wait_for_snapshot();
    descriptors = open_descriptor_count();
    threads = settled_thread_count();
  }

  // Every connection thread and socket of the server is gone: the counts are back to where
  // they were with the server idle (less `listeners` when the server was stopped).
  void expect_nothing_left_behind(int listeners = 0) {
    EXPECT_TRUE(wait_until([&] { return thread_count() == threads - listeners; }, 3000ms))
        << thread_count() << " threads, expected " << threads - listeners;
    EXPECT_TRUE(
        wait_until([&] { return open_descriptor_count() == descriptors - listeners; }, 3000ms))
        << open_descriptor_count() << " descriptors, expected " << descriptors - listeners;
  }

  void expect_serves_a_new_console() {
    TestClient client(port());
    ASSERT_TRUE(client.send_json(hello_text()));
    const auto ack = client.read_until("hello_ack");
    ASSERT_TRUE(ack);
    EXPECT_TRUE(payload_bool(*ack, "accepted"));
    EXPECT_TRUE(client.read_until("mixer_snapshot"));
  }

  void restart_server() {
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(wait_until([this] { return server->bound_tcp_port() != 0; }, 2000ms));
  }

  std::string open_session(TestClient& client) {
    EXPECT_TRUE(client.send_json(hello_text()));
    const auto ack = client.read_until("hello_ack");
    EXPECT_TRUE(client.read_until("mixer_snapshot"));
    return ack ? payload_string(*ack, "session_id") : std::string();
  }

  int descriptors = 0;
  int threads = 0;
};

TEST_F(NetworkServerReliabilityTest, TwoHundredConnectionsInARow) {
  for (int i = 0; i < 200; ++i) {
    TestClient client(port());
    ASSERT_TRUE(client.connected()) << i;
    if (i % 2 == 0) {
      ASSERT_TRUE(client.send_json(hello_text()));
      ASSERT_TRUE(client.read_until("hello_ack")) << i;
    }
  }
  // Finished connection threads are joined by the accept loop while the server runs on.
  expect_nothing_left_behind();
  expect_serves_a_new_console();
}

TEST_F(NetworkServerReliabilityTest, FiftyIdleConnectionsAtOnce) {
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 50; ++i) {
    clients.push_back(std::make_unique<TestClient>(port()));
    ASSERT_TRUE(clients.back()->connected()) << i;
  }
  for (auto& client : clients) EXPECT_TRUE(client->wait_closed(3000ms));
  clients.clear();
  expect_nothing_left_behind();
  expect_serves_a_new_console();
}

TEST_F(NetworkServerReliabilityTest, HalfAFrameThenStall) {
  TestClient client(port());
  ASSERT_TRUE(client.send_raw(std::string("\x00\x00\x00\x64{\"type\":", 12)));
  const auto start = Clock::now();
  EXPECT_TRUE(client.wait_closed(3000ms));
  EXPECT_LT(Clock::now() - start, 2000ms);  // the 750 ms receive timeout ended the read
  client.close();
  expect_nothing_left_behind();
  expect_serves_a_new_console();
}

TEST_F(NetworkServerReliabilityTest, ClientKilledMidFrame) {
  {
    TestClient client(port());
    const std::string session = open_session(client);
    ASSERT_TRUE(client.send_raw(std::string("\x00\x00\x01\x00{\"type\":\"keep", 17)));
    client.abort();
  }
  ASSERT_TRUE(wait_until([&] { return !server->session_snapshot().connected; }, 3000ms));
  expect_nothing_left_behind();
  expect_serves_a_new_console();
}

TEST_F(NetworkServerReliabilityTest, StopReturnsWhileAClientNeverReadsATwoMegabyteDownload) {
  constexpr std::size_t kBinaryBytes = 2 * 1024 * 1024;
  constexpr std::size_t kReplyBytes = (kBinaryBytes + 2) / 3 * 4;  // the Base64 alone
  write_update_binary(std::string(kBinaryBytes, '\x5a'));
  TestClient client(port(), 4096);
  const std::string session = open_session(client);
  // One reply fits in loopback's socket buffers; with three asked for, the server is soon
  // stuck in the second one's send. More than one reply's worth queued (the margin covers the
  // JSON around the Base64) means the second reply is built and being sent.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send_json(download_text(session, "")));
  ASSERT_TRUE(wait_until(
      [&] { return tcp_send_queue_bytes(port(), client.local_port()) > kReplyBytes + 65536; },
      20000ms))
      << "the server never had more than one reply queued";
  std::this_thread::sleep_for(200ms);
  const auto start = Clock::now();
  server->stop();
  EXPECT_LT(Clock::now() - start, 3000ms);
  EXPECT_LT(client.drain(), 3 * kReplyBytes);  // it gave up in the middle
  client.close();
  expect_nothing_left_behind(2);
  restart_server();
  expect_serves_a_new_console();
}

TEST_F(NetworkServerReliabilityTest, StopWithTenClientsInSession) {
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<TestClient>(port()));
    open_session(*clients.back());
  }
  const auto start = Clock::now();
  server->stop();
  EXPECT_LT(Clock::now() - start, 1000ms);
  for (auto& client : clients) EXPECT_TRUE(client->wait_closed(1000ms));
  clients.clear();
  expect_nothing_left_behind(2);
  restart_server();
  expect_serves_a_new_console();
}

}  // namespace
}  // namespace tallywick::test
