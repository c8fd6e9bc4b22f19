// The connection loop's wake signal: a raise from another thread ends the readiness wait at once,
// raises before a clear count as one, a raise racing with a clear never silences the signal, and
// the socket's own readiness is still reported.

#include "net/wake_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/stream_pair.h"

namespace tallywick {
namespace {

using Clock = std::chrono::steady_clock;

class WakeSignalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::open_stream_pair(ends)); }
  void TearDown() override {
    close_socket(ends[0]);
    close_socket(ends[1]);
  }
  int ends[2] = {kInvalidSocket, kInvalidSocket};
};

TEST_F(WakeSignalTest, ARaiseFromAnotherThreadEndsTheWaitAtOnce) {
  WakeSignal signal;
  ASSERT_TRUE(signal.valid());
  bool raised = true;
  EXPECT_EQ(signal.wait_readable(ends[0], 0, raised), ReadyState::timed_out);
  EXPECT_FALSE(raised);

  const auto started = Clock::now();
  std::thread raiser([&signal] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    signal.raise();
  });
  const ReadyState ready = signal.wait_readable(ends[0], 5000, raised);
  const auto waited = Clock::now() - started;
  raiser.join();
  EXPECT_EQ(ready, ReadyState::timed_out) << "the socket itself has nothing";
  EXPECT_TRUE(raised);
  EXPECT_LT(waited, std::chrono::milliseconds(2500)) << "the raise, not the period, ended it";

  // Still raised until cleared; several raises are one.
  EXPECT_EQ(signal.wait_readable(ends[0], 0, raised), ReadyState::timed_out);
  EXPECT_TRUE(raised);
  signal.clear();
  EXPECT_EQ(signal.wait_readable(ends[0], 0, raised), ReadyState::timed_out);
  EXPECT_FALSE(raised);
  signal.raise();
  signal.raise();
  signal.raise();
  signal.clear();
  EXPECT_EQ(signal.wait_readable(ends[0], 0, raised), ReadyState::timed_out);
  EXPECT_FALSE(raised) << "one clear takes every raise before it";
  signal.raise();
  EXPECT_EQ(signal.wait_readable(ends[0], 0, raised), ReadyState::timed_out);
  EXPECT_TRUE(raised) << "a raise after the clear counts again";
}

// The waiter clears after a wait that reported the signal, then reads what the raises announced.
// Raises that race with the clear must leave a signal that still wakes it for the next ones.
TEST_F(WakeSignalTest, ARaiseDuringAClearNeverSilencesTheSignal) {
  WakeSignal signal;
  ASSERT_TRUE(signal.valid());
  constexpr int kAnnouncements = 20000;
  std::atomic<int> announced{0};
  std::thread raiser([&] {
    for (int i = 1; i <= kAnnouncements; ++i) {
      announced.store(i);
      signal.raise();
      if (i % 16 == 0) std::this_thread::yield();
    }
  });
  int seen = 0;
  bool stuck = false;
  while (seen < kAnnouncements) {
    bool raised = false;
    signal.wait_readable(ends[0], 2000, raised);
    if (!raised) {
      // Two seconds without a wake while something announced is still unread: silenced.
      if (announced.load() > seen) {
        stuck = true;
        break;
      }
      continue;
    }
    signal.clear();
    seen = announced.load();
  }
  raiser.join();
  EXPECT_FALSE(stuck) << "announced " << announced.load() << ", seen " << seen;
}

TEST_F(WakeSignalTest, TheSocketIsReportedBesideTheSignal) {
  WakeSignal signal;
  ASSERT_TRUE(signal.valid());
  const char byte = 'x';
  ASSERT_EQ(socket_send(ends[1], &byte, 1), 1);
  bool raised = true;
  EXPECT_EQ(signal.wait_readable(ends[0], 1000, raised), ReadyState::readable);
  EXPECT_FALSE(raised);
  signal.raise();
  EXPECT_EQ(signal.wait_readable(ends[0], 1000, raised), ReadyState::readable);
  EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace tallywick
