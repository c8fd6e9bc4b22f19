// The socket platform layer on whatever system the tests run on (Linux natively, Windows under
// Wine): error texts, the accept timeout, datagrams, and frames over a real loopback connection
// through the same calls the server makes.

#include "net/socket_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "discovery_client.h"
#include "net/connection_io.h"
#include "net/file_descriptor.h"
#include "net/framed_io.h"
#include "net/network_server.h"
#include "net/socket_options.h"
#include "net/socket_system.h"
#include "support/socket_test_platform.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address = make_bind_address(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The socket library is started for every test and stopped after it, as the server does.
class SocketPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(initialize_socket_platform()); }
  void TearDown() override { shutdown_socket_platform(); }

  // A listener on an ephemeral loopback port whose accept gives up after `timeout_ms`.
  FileDescriptor listen_on_loopback(int timeout_ms) {
    FileDescriptor listener(open_socket(SOCK_STREAM));
    EXPECT_TRUE(listener);
    set_reuse_addr(listener.get());
    set_receive_timeout(listener.get(), timeout_ms);
    const sockaddr_in address = loopback(0);
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    EXPECT_EQ(::listen(listener.get(), 4), 0);
    return listener;
  }

  // Both ends of one loopback TCP connection, accepted through accept_connection.
  void connect_pair(FileDescriptor& client, FileDescriptor& server) {
    const FileDescriptor listener = listen_on_loopback(2000);
    client.reset(open_socket(SOCK_STREAM));
    ASSERT_TRUE(client);
    const sockaddr_in address = loopback(bound_port(listener.get()));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0)
        << socket_error_text(socket_last_error());
    server.reset(accept_connection(listener.get()));
    ASSERT_TRUE(server) << socket_error_text(socket_last_error());
    set_receive_timeout(server.get(), 2000);
  }

  // A port on which nothing listens: bound once, then closed again.
  static std::uint16_t unused_port() {
    FileDescriptor probe(open_socket(SOCK_STREAM));
    const sockaddr_in address = loopback(0);
    ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return bound_port(probe.get());
  }
};

// Log lines end with the error text, so it must be the system's words on one line.
void expect_readable_error_text(int error) {
  const std::string text = socket_error_text(error);
  SCOPED_TRACE("error " + std::to_string(error) + ": \"" + text + "\"");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(text.back(), ' ');
  // A fallback such as "Unknown error 111" carries the number; the system's own text does not.
  EXPECT_EQ(text.find(std::to_string(error)), std::string::npos);
}

TEST_F(SocketPlatformTest, RefusedConnectionReportsARefusalWithTheSystemsText) {
  FileDescriptor client(open_socket(SOCK_STREAM));
  ASSERT_TRUE(client);
  const sockaddr_in address = loopback(unused_port());
  ASSERT_NE(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  const int error = socket_last_error();
  EXPECT_TRUE(socket_error_connection_refused(error)) << socket_error_text(error);
  EXPECT_FALSE(socket_error_is_retryable(error));
  expect_readable_error_text(error);
}

TEST_F(SocketPlatformTest, ErrorsTheCodeReportsItselfHaveReadableTexts) {
  expect_readable_error_text(kSocketTimedOutError);
  expect_readable_error_text(kSocketMessageTooLongError);
  EXPECT_NE(socket_error_text(kSocketTimedOutError), socket_error_text(kSocketMessageTooLongError));
  EXPECT_TRUE(socket_error_is_retryable(kSocketTimedOutError));
}

TEST_F(SocketPlatformTest, AcceptGivesUpAtTheListenersReceiveTimeout) {
  const FileDescriptor listener = listen_on_loopback(150);
  const auto start = Clock::now();
  const int accepted = accept_connection(listener.get());
  const auto waited = Clock::now() - start;
  const int error = socket_last_error();
  EXPECT_FALSE(socket_is_valid(accepted));
  if (socket_is_valid(accepted)) close_socket(accepted);
  EXPECT_TRUE(socket_error_is_retryable(error)) << socket_error_text(error);
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 2000ms);
}

// A child process the host starts while a console is connected must not keep the console's
// connection (nor the listener) open after the server closes them.
TEST_F(SocketPlatformTest, NoSocketOfTheServerIsInheritedByChildProcesses) {
  const FileDescriptor listener = listen_on_loopback(2000);
  EXPECT_FALSE(test::socket_is_inheritable(listener.get()));
  FileDescriptor client;
  FileDescriptor server;
  ASSERT_NO_FATAL_FAILURE(connect_pair(client, server));
  EXPECT_FALSE(test::socket_is_inheritable(server.get()));
  const FileDescriptor datagram(open_socket(SOCK_DGRAM));
  EXPECT_FALSE(test::socket_is_inheritable(datagram.get()));
}

TEST_F(SocketPlatformTest, FramesCrossALoopbackConnectionBothWays) {
  FileDescriptor client;
  FileDescriptor server;
  ASSERT_NO_FATAL_FAILURE(connect_pair(client, server));

  ASSERT_TRUE(write_framed_json(client.get(), R"({"type":"hello"})"));
  EXPECT_EQ(read_framed_json(server.get()), R"({"type":"hello"})");

  // A frame far larger than the socket buffers: the writer waits for the reader through the
  // non-blocking calls and readiness waits of the connection loop.
  const std::string large(1'500'000, 'x');
  const std::atomic<bool> stop{false};
  auto reader = std::async(std::launch::async,
                           [&] { return read_frame_unless_stopping(client.get(), 2000, stop); });
  EXPECT_TRUE(write_frame_unless_stopping(server.get(), large, 2000, stop));
  const std::optional<std::string> received = reader.get();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->size(), large.size());
  EXPECT_EQ(*received, large);
}

TEST_F(SocketPlatformTest, ReadFailsWhenThePeerCloses) {
  FileDescriptor client;
  FileDescriptor server;
  ASSERT_NO_FATAL_FAILURE(connect_pair(client, server));
  ASSERT_TRUE(send_all(client.get(), "\0\0", 2));
  client.reset();
  EXPECT_EQ(read_framed_json(server.get()), std::nullopt);
}

TEST_F(SocketPlatformTest, LongDatagramIsCutToTheBuffer) {
  FileDescriptor socket(open_socket(SOCK_DGRAM));
  ASSERT_TRUE(socket);
  disable_udp_connection_reset(socket.get());
  set_receive_timeout(socket.get(), 2000);
  const sockaddr_in any_port = loopback(0);
  ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port), 0);
  const sockaddr_in self = loopback(bound_port(socket.get()));

  // A reply to a port where nobody listens must not break the socket for the next datagram.
  const sockaddr_in nobody = loopback(unused_port());
  socket_send_to(socket.get(), "lost", 4, nobody);
  const std::string datagram = "0123456789abcdef";
  ASSERT_EQ(socket_send_to(socket.get(), datagram.data(), datagram.size(), self),
            static_cast<std::ptrdiff_t>(datagram.size()));

  char buffer[10] = {};
  sockaddr_in sender{};
  const std::ptrdiff_t received = socket_receive_from(socket.get(), buffer, sizeof buffer, sender);
  ASSERT_EQ(received, 10) << socket_error_text(socket_last_error());
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_EQ(ntohs(sender.sin_port), ntohs(self.sin_port));
}

// The server's discovery thread, reached by the console's discovery client over loopback.
TEST_F(SocketPlatformTest, ServerAnswersDiscoveryOverLoopback) {
  NetworkServer server("", 0, 0);
  ASSERT_TRUE(server.start());
  const auto deadline = Clock::now() + 2s;
  while (server.bound_udp_port() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_NE(server.bound_udp_port(), 0);
  // Request ids use the whole unsigned 64-bit range, the upper half included.
  for (const std::uint64_t request_id :
       {std::uint64_t{42}, std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()}) {
    const auto reply =
        discover_server("127.0.0.1", server.bound_udp_port(), request_id, 16, 2000ms);
    ASSERT_TRUE(reply.has_value()) << request_id;
    EXPECT_EQ(reply->request_id, request_id);
    EXPECT_EQ(reply->name, "TALLYWICK");
    EXPECT_EQ(reply->server_address, "127.0.0.1");
  }
  server.stop();
}

}  // namespace
}  // namespace tallywick
