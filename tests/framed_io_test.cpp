// Framed JSON and the exact-length loops over a connected stream pair (socketpair on POSIX, a
// loopback TCP connection on Windows) and over loopback TCP. What needs POSIX signals is in
// framed_io_signals_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/file_descriptor.h"
#include "net/framed_io.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "protocol/protocol.h"
#include "support/broken_pipe_signal.h"
#include "support/reserved_address_space.h"
#include "support/socket_test_platform.h"
#include "support/stream_pair.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// True when a receive that may not wait finds nothing: no byte is waiting and the stream is open.
bool nothing_unread(int descriptor) {
  char byte = 0;
  return socket_receive_nonblocking(descriptor, &byte, 1) < 0 &&
         socket_error_would_block(socket_last_error());
}

// What one receive that may not wait returns, once something has arrived (or `timeout` passed).
std::ptrdiff_t receive_arrived(int descriptor, void* buffer, std::size_t count,
                               std::chrono::milliseconds timeout = 5s) {
  wait_readable(descriptor, static_cast<int>(timeout.count()));
  return socket_receive_nonblocking(descriptor, buffer, count);
}

void send_raw(int descriptor, std::string_view bytes) {
  ASSERT_TRUE(send_all(descriptor, bytes.data(), bytes.size()));
}

std::string length_prefix(std::uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
          static_cast<char>(length >> 8), static_cast<char>(length)};
}

std::string send_failure_line(int descriptor, std::size_t frame_bytes, int error) {
  return "tallywick: TCP send failed fd=" + std::to_string(descriptor) +
         " frame_bytes=" + std::to_string(frame_bytes) + " error=" + socket_error_text(error) +
         "\n";
}

// A connected stream pair: the test writes on `writer` and reads frames from `reader`. The reader
// times out so that a broken loop fails the test instead of hanging it.
class FramedIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2] = {-1, -1};
    ASSERT_TRUE(test::open_stream_pair(pair));
    reader.reset(pair[0]);
    writer.reset(pair[1]);
    ASSERT_TRUE(set_receive_timeout(reader.get(), 5000));
  }

  // Waits until the reader has taken every byte sent so far, so the next bytes arrive while it
  // is blocked inside a frame.
  void wait_until_drained() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (test::socket_unread_bytes(reader.get()) > 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(test::socket_unread_bytes(reader.get()), 0);
  }

  std::future<std::optional<std::string>> read_in_background() {
    return std::async(std::launch::async, [this] { return read_framed_json(reader.get()); });
  }

  FileDescriptor reader;
  FileDescriptor writer;
};

TEST(DecodeBigEndianLength, MostSignificantByteFirst) {
  struct Row {
    std::array<std::uint8_t, 4> bytes;
    std::uint32_t length;
  };
  const Row rows[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0},          {{0x00, 0x00, 0x00, 0x02}, 2},
      {{0x00, 0x00, 0x01, 0x2C}, 300},        {{0x00, 0x20, 0x00, 0x00}, 2'097'152},
      {{0x12, 0x34, 0x56, 0x78}, 0x12345678}, {{0x80, 0x00, 0x00, 0x01}, 0x80000001},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
  };
  for (const Row& row : rows) EXPECT_EQ(decode_big_endian_length(row.bytes), row.length);
}

TEST(FileDescriptorTest, OwnsAndMovesTheDescriptor) {
  int pair[2] = {-1, -1};
  ASSERT_TRUE(test::open_stream_pair(pair));
  FileDescriptor peer(pair[1]);
  {
    FileDescriptor first(pair[0]);
    EXPECT_TRUE(first);
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(second.get(), pair[0]);
    FileDescriptor third;
    EXPECT_FALSE(third);
    third = std::move(second);
    EXPECT_EQ(third.get(), pair[0]);
  }
  // The owner went out of scope, so the peer now reads the end of the stream.
  char byte = 0;
  EXPECT_EQ(receive_arrived(pair[1], &byte, 1), 0);

  // reset closes too: the other end of a second pair reads the end of the stream.
  int other[2] = {-1, -1};
  ASSERT_TRUE(test::open_stream_pair(other));
  FileDescriptor other_peer(other[1]);
  FileDescriptor holder(other[0]);
  holder.reset();
  EXPECT_FALSE(holder);
  EXPECT_EQ(receive_arrived(other[1], &byte, 1), 0);
}

TEST_F(FramedIoTest, RoundTripsTexts) {
  const std::string texts[] = {
      "{}",
      "1",
      std::string(R"({"type":"hello","seq":1,"payload":{"client_version":"\u00e9"}})"),
      std::string("{\"a\":\"\0\xff\"}", 11),  // bytes are carried as they are
  };
  for (const std::string& text : texts) {
    ASSERT_TRUE(write_framed_json(writer.get(), text));
    EXPECT_EQ(read_framed_json(reader.get()), text);
  }
  // Frames follow each other back to back.
  send_raw(writer.get(), frame_json("[1]") + frame_json("[2,3]"));
  EXPECT_EQ(read_framed_json(reader.get()), "[1]");
  EXPECT_EQ(read_framed_json(reader.get()), "[2,3]");
}

TEST_F(FramedIoTest, ReadsAFrameSplitAtEveryByte) {
  const std::string text = R"({"type":"keepalive","seq":5,"payload":{"session_id":"s"}})";
  const std::string frame = frame_json(text);
  for (std::size_t split = 1; split < frame.size(); ++split) {
    SCOPED_TRACE(split);
    auto result = read_in_background();
    send_raw(writer.get(), frame.substr(0, split));
    wait_until_drained();
    send_raw(writer.get(), frame.substr(split));
    EXPECT_EQ(result.get(), text);
  }
  auto result = read_in_background();
  for (const char byte : frame) {
    send_raw(writer.get(), std::string(1, byte));
    wait_until_drained();
  }
  EXPECT_EQ(result.get(), text);
}

TEST_F(FramedIoTest, RefusesBadLengthsBeforeReadingTheBody) {
  struct Row {
    std::uint32_t length;
    bool accepted;
  };
  const Row rows[] = {
      {0, false}, {1, true}, {kMaxFrameLength + 1, false}, {0xFFFFFFFF, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const std::string body = row.accepted ? std::string(row.length, '7') : "";
    send_raw(writer.get(), length_prefix(row.length) + body + "rest");
    const std::optional<std::string> read = read_framed_json(reader.get());
    EXPECT_EQ(read.has_value(), row.accepted);
    if (read) {
      EXPECT_EQ(*read, body);
    }
    // Whatever followed the frame (or the refused prefix) is still unread.
    std::array<char, 16> rest{};
    ASSERT_EQ(receive_arrived(reader.get(), rest.data(), rest.size()), 4);
    EXPECT_EQ(std::string(rest.data(), 4), "rest");
  }
}

TEST_F(FramedIoTest, ReadsTheLargestFrame) {
  const std::string text(kMaxFrameLength, 'x');
  auto result = read_in_background();
  ASSERT_TRUE(write_framed_json(writer.get(), text));
  const std::optional<std::string> read = result.get();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), kMaxFrameLength);
  EXPECT_EQ(*read, text);
}

TEST_F(FramedIoTest, PeerClosingInsideAFrameFailsTheRead) {
  const std::string frame = frame_json(R"({"type":"keepalive"})");
  for (const std::size_t sent : {std::size_t{0}, std::size_t{2}, std::size_t{4}, std::size_t{9},
                                 frame.size() - 1}) {
    SCOPED_TRACE(sent);
    SetUp();  // a fresh pair for every row
    send_raw(writer.get(), frame.substr(0, sent));
    writer.reset();
    EXPECT_FALSE(read_framed_json(reader.get()).has_value());
  }
}

TEST_F(FramedIoTest, StalledPeerFailsTheReadAtTheReceiveTimeout) {
  ASSERT_TRUE(set_receive_timeout(reader.get(), 100));
  const std::string frame = frame_json(R"({"type":"keepalive"})");
  for (const std::size_t sent : {std::size_t{0}, std::size_t{3}, std::size_t{10}}) {
    SCOPED_TRACE(sent);
    send_raw(writer.get(), frame.substr(0, sent));
    EXPECT_FALSE(read_framed_json(reader.get()).has_value());
    EXPECT_TRUE(nothing_unread(reader.get()));
  }
}

TEST_F(FramedIoTest, EmptyTextIsSentAsALengthOfZero) {
  ASSERT_TRUE(write_framed_json(writer.get(), ""));
  std::array<char, 8> bytes{};
  ASSERT_EQ(receive_arrived(reader.get(), bytes.data(), bytes.size()), 4);
  EXPECT_EQ(std::string(bytes.data(), 4), std::string(4, '\0'));
}

TEST(FramedIoErrors, InvalidDescriptorFailsBothWays) {
  testing::internal::CaptureStderr();
  const bool written = write_framed_json(-1, "{}");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(log, send_failure_line(-1, 6, test::kInvalidDescriptorError));
  EXPECT_FALSE(read_framed_json(-1).has_value());
}

TEST_F(FramedIoTest, TextTooLongForTheLengthPrefixIsRefusedUnsent) {
  // 2^32 bytes, one more than the prefix can count: a size a 32-bit address space cannot hold.
  constexpr std::uint64_t too_long = std::uint64_t{1} << 32;
  if (too_long > std::numeric_limits<std::size_t>::max()) {
    GTEST_SKIP() << "no text of 4 GiB fits a 32-bit address space";
  }
  const test::ReservedAddressSpace pages(static_cast<std::size_t>(too_long));
  ASSERT_NE(pages.data(), nullptr);
  testing::internal::CaptureStderr();
  const bool written = write_framed_json(writer.get(), {pages.data(), pages.size()});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(log, send_failure_line(writer.get(), pages.size() + 4, kSocketMessageTooLongError));
  EXPECT_TRUE(nothing_unread(reader.get()));
}

TEST(FramedIoTcp, WriteToAClosedLoopbackPeerFailsWithoutSigpipe) {
  const test::DefaultBrokenPipeSignal sigpipe;
  int pair[2] = {-1, -1};
  ASSERT_TRUE(test::open_loopback_tcp_pair(pair));
  FileDescriptor client(pair[0]);
  FileDescriptor server(pair[1]);

  ASSERT_TRUE(write_framed_json(server.get(), "{}"));
  ASSERT_TRUE(set_receive_timeout(client.get(), 5000));
  EXPECT_EQ(read_framed_json(client.get()), "{}");
  client.reset();

  // The first write after the close may still be accepted by the kernel; the peer's reset
  // makes a later one fail.
  testing::internal::CaptureStderr();
  int failures = 0;
  for (int attempt = 0; attempt < 200 && failures == 0; ++attempt) {
    if (!write_framed_json(server.get(), R"({"type":"keepalive_ack"})")) ++failures;
    std::this_thread::sleep_for(5ms);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(failures, 1);
  const std::string prefix =
      "tallywick: TCP send failed fd=" + std::to_string(server.get()) + " frame_bytes=28 error=";
  EXPECT_EQ(log.rfind(prefix, 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(FramedIoTest, SendAllAndRecvExactMoveLargeBuffersWhole) {
  std::vector<std::uint8_t> sent(3 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> received(sent.size());
  auto done = std::async(std::launch::async, [&] {
    return recv_exact(reader.get(), received.data(), received.size());
  });
  EXPECT_TRUE(send_all(writer.get(), sent.data(), sent.size()));
  EXPECT_TRUE(done.get());
  EXPECT_EQ(received, sent);
  writer.reset();
  std::uint8_t byte = 0;
  EXPECT_FALSE(recv_exact(reader.get(), &byte, 1));
}

}  // namespace
}  // namespace tallywick
