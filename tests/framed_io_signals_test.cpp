// Framed I/O and POSIX signals over socketpair(AF_UNIX): a write to a closed peer must not raise
// SIGPIPE, and a signal that interrupts a blocked receive must not end the frame.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "net/file_descriptor.h"
#include "net/framed_io.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "protocol/protocol.h"
#include "support/broken_pipe_signal.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// Bytes waiting to be read on `descriptor`.
int pending_bytes(int descriptor) {
  int count = 0;
  EXPECT_EQ(::ioctl(descriptor, FIONREAD, &count), 0);
  return count;
}

class FramedIoSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    reader.reset(pair[0]);
    writer.reset(pair[1]);
    ASSERT_TRUE(set_receive_timeout(reader.get(), 5000));
  }

  // Waits until the reader has taken every byte sent so far.
  void wait_until_drained() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (pending_bytes(reader.get()) > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(pending_bytes(reader.get()), 0);
  }

  FileDescriptor reader;
  FileDescriptor writer;
};

TEST_F(FramedIoSignalsTest, WriteToAClosedPeerFailsWithOneLogLine) {
  const test::DefaultBrokenPipeSignal sigpipe;
  reader.reset();
  const std::string text = R"({"type":"hello_ack"})";
  testing::internal::CaptureStderr();
  const bool written = write_framed_json(writer.get(), text);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(log, "tallywick: TCP send failed fd=" + std::to_string(writer.get()) +
                     " frame_bytes=" + std::to_string(text.size() + 4) +
                     " error=" + socket_error_text(EPIPE) + "\n");
}

std::atomic<int> interruptions{0};
extern "C" void count_interruption(int) { interruptions.fetch_add(1); }

TEST_F(FramedIoSignalsTest, SignalDuringAReadDoesNotEndTheFrame) {
  struct sigaction action {};
  action.sa_handler = count_interruption;  // no SA_RESTART: the receive returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  const std::string text = R"({"type":"keepalive"})";
  const std::string frame = frame_json(text);
  std::promise<pthread_t> reader_thread;
  auto result = std::async(std::launch::async, [&] {
    reader_thread.set_value(::pthread_self());
    return read_framed_json(reader.get());
  });
  const pthread_t thread = reader_thread.get_future().get();
  ASSERT_TRUE(send_all(writer.get(), frame.data(), 6));
  wait_until_drained();
  // The reader is now blocked inside the body.
  std::this_thread::sleep_for(20ms);
  const int before = interruptions.load();
  ASSERT_EQ(::pthread_kill(thread, SIGUSR1), 0);
  while (interruptions.load() == before) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(send_all(writer.get(), frame.data() + 6, frame.size() - 6));
  EXPECT_EQ(result.get(), text);
  ::sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace tallywick
