// The recent-events list that the status action shows: what it keeps, how it names the peer, how
// it reads, and that threads may log into it while another thread reads it.

#include "base/recent_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/local_time.h"
#include "base/server_log.h"
#include "support/log_capture.h"

namespace tallywick {
namespace {

using testing::ElementsAre;

// Fills the process-wide event list through remember_event, log_event and note_event and reads it
// back with recent_events; the text form is checked on hand-made events instead. The list outlives
// a single test, so the fixture empties it before and after each one. PeerAddressScope supplies
// the address that ends up in the stored text, while LogCapture shows what reached standard error.
// The last test adds writing threads and joins them before it checks the final contents.
std::vector<std::string> texts(const std::vector<RecentEvent>& events) {
  std::vector<std::string> result;
  for (const RecentEvent& event : events) result.push_back(event.text);
  return result;
}

// Runs with the process's time zone set to `zone` (a POSIX TZ value), then restores it.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The value is copied before set() runs, because the pointer from getenv may go stale once the
    // environment changes.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    set(zone);
  }
  ~TimeZone() { set(saved_ ? saved_->c_str() : nullptr); }

 private:
  static void set(const char* zone) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, which is how null restores an unset TZ.
    _putenv_s("TZ", zone != nullptr ? zone : "");
    _tzset();
#else
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps its own idea of the zone, so it must be told to read TZ again.
    tzset();
#endif
  }
  // Empty when TZ was not set before, so that the destructor removes the variable instead of
  // leaving it blank.
  std::optional<std::string> saved_;
};

class RecentEventsTest : public testing::Test {
 protected:
  RecentEventsTest() { forget_recent_events(); }
  ~RecentEventsTest() override { forget_recent_events(); }
};

TEST_F(RecentEventsTest, KeepsTheLastEventsOldestFirst) {
  for (int i = 1; i <= 25; ++i) remember_event("event " + std::to_string(i));
  const std::vector<std::string> kept = texts(recent_events());
  ASSERT_EQ(kept.size(), kRecentEventCapacity);
  // 25 events into a list of 20 push out the first five. A different capacity would need new
  // numbers here and in the loop below.
  EXPECT_EQ(kept.front(), "event 6");
  EXPECT_EQ(kept.back(), "event 25");
  for (std::size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kept[i], "event " + std::to_string(i + 6));
}

TEST_F(RecentEventsTest, ARunOfTheSameEventIsKeptOnceWithItsCountAndLatestTime) {
  remember_event("discovery request answered protocol=16 address=10.0.0.5");
  const auto first = recent_events().back().time;
  remember_event("discovery request answered protocol=16 address=10.0.0.5");
  remember_event("discovery request answered protocol=16 address=10.0.0.5");
  remember_event("TCP client connected fd=7 address=10.0.0.5");
  remember_event("discovery request answered protocol=16 address=10.0.0.5");
  const std::vector<RecentEvent> events = recent_events();
  // Five calls make three entries: the run of three, the TCP event, and the discovery event again,
  // which starts a new entry because another event came between.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].repeats, 3u);
  // Equality is allowed because the clock may read the same for calls this close together.
  EXPECT_GE(events[0].time, first);
  EXPECT_EQ(events[1].repeats, 1u);
  EXPECT_EQ(events[2].repeats, 1u) << "not the same event as the one just before it";
}

TEST_F(RecentEventsTest, LongTextsAreCutBetweenCharacters) {
  // Two-byte characters, so a cut at an odd byte would split one.
  std::string long_text = "x";
  for (int i = 0; i < 300; ++i) long_text.append("\xc3\xa9");
  remember_event(long_text);
  const std::string kept = recent_events().back().text;
  EXPECT_LE(kept.size(), kMaxRecentEventBytes);
  // Backing off to the start of a character costs at most one byte here, so this bound also
  // catches a cut that drops far more than needed.
  EXPECT_GE(kept.size(), kMaxRecentEventBytes - 4);
  ASSERT_TRUE(kept.ends_with("..."));
  const std::string cut = kept.substr(0, kept.size() - 3);
  EXPECT_EQ(cut, long_text.substr(0, cut.size()));
  EXPECT_EQ(cut.size() % 2, 1u) << "the 'x' and whole two-byte characters only";

  // A text of exactly the limit is kept whole, without the dots.
  const std::string fits(kMaxRecentEventBytes, 'y');
  remember_event(fits);
  EXPECT_EQ(recent_events().back().text, fits);
}

TEST_F(RecentEventsTest, StandardErrorKeepsItsLinesWhileTheListNamesThePeer) {
  test::LogCapture log;
  log_event("extension loaded");
  {
    const PeerAddressScope console("192.168.1.20");
    log_event("TCP client connected fd=7");
    // note_event reaches the list but not standard error, so this line is missing from the
    // expected log below.
    note_event("hello accepted fd=7 session=session-1");
    {
      const PeerAddressScope other("10.0.0.9");
      note_event("discovery request answered protocol=16");
    }
    log_event("closing idle TCP client fd=7 session=session-1");
  }
  log_event("extension unloaded");

  EXPECT_EQ(log.text(),
            "tallywick: extension loaded\n"
            "tallywick: TCP client connected fd=7\n"
            "tallywick: closing idle TCP client fd=7 session=session-1\n"
            "tallywick: extension unloaded\n");
  EXPECT_THAT(texts(recent_events()),
              ElementsAre("extension loaded", "TCP client connected fd=7 address=192.168.1.20",
                          "hello accepted fd=7 session=session-1 address=192.168.1.20",
                          "discovery request answered protocol=16 address=10.0.0.9",
                          "closing idle TCP client fd=7 session=session-1 address=192.168.1.20",
                          "extension unloaded"));
}

TEST_F(RecentEventsTest, ReadsAsLocalTimeTextAndCount) {
  EXPECT_EQ(format_recent_events({}), "none\n");
  const TimeZone eastern("EST5");  // five hours west of UTC, no summer time
  // This moment is 22:13:20 UTC, so five hours west it reads 17:13:20.
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  EXPECT_EQ(local_time_text(time), "2023-11-14 17:13:20");
  EXPECT_EQ(format_recent_events(
                {RecentEvent{time, "extension loaded", 1},
                 RecentEvent{time + std::chrono::seconds(61), "discovery request answered", 3}}),
            "2023-11-14 17:13:20  extension loaded\n"
            "2023-11-14 17:14:21  discovery request answered (3 times)\n");
}

TEST_F(RecentEventsTest, ThreadsLogWhileTheStatusReads) {
  // The thread number must stay a single digit, because the check at the end reads one character
  // after "thread ".
  constexpr int kThreads = 4;
  constexpr int kEventsPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const PeerAddressScope peer("10.0.0." + std::to_string(t));
      for (int i = 0; i < kEventsPerThread; ++i) {
        // Every text is different, so no two events merge and each kept entry has a count of 1.
        note_event("thread " + std::to_string(t) + " event " + std::to_string(i));
      }
    });
  }
  std::size_t reads = 0;
  for (int i = 0; i < 200; ++i) reads += recent_events().size();
  for (std::thread& thread : threads) thread.join();
  // How full the list is at each read depends on timing, so only the upper bound can be checked.
  EXPECT_LE(reads, 200 * kRecentEventCapacity);

  const std::vector<RecentEvent> events = recent_events();
  ASSERT_EQ(events.size(), kRecentEventCapacity);
  for (const RecentEvent& event : events) {
    // Each event carries the address of the thread that logged it, never another's.
    const std::string thread = event.text.substr(7, 1);
    EXPECT_TRUE(event.text.ends_with(" address=10.0.0." + thread)) << event.text;
    EXPECT_EQ(event.repeats, 1u);
  }
}

}  // namespace
}  // namespace tallywick
