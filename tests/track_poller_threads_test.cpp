// Server-side readers take snapshots, revisions and generations while the main thread polls.
// Run under ThreadSanitizer (tallywick_threaded_tests) it also proves the locking.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "mixer/track_poller.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

constexpr int kTicks = 1500;
constexpr int kTicksPerProject = 50;
constexpr int kReaders = 3;

struct ReaderResult {
  std::uint64_t reads = 0;
  std::uint64_t torn = 0;        // a snapshot that does not belong to its revision
  std::uint64_t backwards = 0;   // a revision or generation that went down
  bool threw = false;
};

// Tick i sets the fader of the current project's only track so that volume_percent reads i,
// and every tick publishes exactly once, so the snapshot handed out with revision r must show
// volume_percent r - 1.
void read_until_done(TrackPoller& poller, const std::atomic<bool>& done,
                     std::atomic<int>& ready, ReaderResult& result) {
  try {
    std::uint64_t last_revision = 0;
    std::uint64_t last_generation = 0;
    bool fx_enabled = false;
    while (!done.load()) {
      std::uint64_t revision = 0;
      const MixerSnapshot snapshot = poller.current_snapshot(revision);
      if (revision > 0) {
        const auto& channels = snapshot.sections.at(0).channels;
        if (channels.size() != 1 ||
            channels[0].volume_percent != static_cast<std::int32_t>(revision - 1)) {
          ++result.torn;
        }
      }
      const std::uint64_t later_revision = poller.revision();
      const std::uint64_t generation = poller.project_generation();
      if (later_revision < revision || revision < last_revision || generation < last_generation) {
        ++result.backwards;
      }
      if (later_revision > 0 && !poller.has_snapshot()) ++result.torn;
      last_revision = later_revision;
      last_generation = generation;
      fx_enabled = !fx_enabled;
      poller.set_fx_polling_enabled(fx_enabled);
      if (++result.reads == 1) ready.fetch_add(1);
    }
  } catch (...) {
    result.threw = true;
    ready.fetch_add(1);
  }
}

TEST(TrackPollerThreadsTest, ReadersSeeWholeSnapshotsWhileTheMainThreadPolls) {
  auto first = std::make_unique<sim::Project>();
  first->add_track("A");
  sim::SimulatedHost host(std::move(first));
  auto second = std::make_unique<sim::Project>();
  second->add_track("A");
  host.add_project(std::move(second));

  ReaperApi api;
  api.resolve(&sim::SimulatedHost::get_func);
  auto poller = std::make_unique<TrackPoller>();
  poller->set_api(api);

  std::atomic<bool> done{false};
  std::atomic<int> ready{0};
  std::vector<ReaderResult> results(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back(read_until_done, std::ref(*poller), std::cref(done), std::ref(ready),
                         std::ref(results[static_cast<std::size_t>(r)]));
  }
  // Every reader has read once before the polling starts, so they all overlap with it.
  while (ready.load() < kReaders) std::this_thread::yield();

  TrackPoller::TimePoint now{std::chrono::hours(1)};
  for (int i = 0; i < kTicks; ++i) {
    if (i > 0 && i % kTicksPerProject == 0) host.switch_project(1 - host.current_project_index());
    host.project().track(0)->volume = (i + 0.5) / 100.0;
    now += 30ms;
    poller->poll_main_thread(now);
  }
  done.store(true);
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(poller->revision(), static_cast<std::uint64_t>(kTicks));
  EXPECT_EQ(poller->project_generation(),
            static_cast<std::uint64_t>(1 + (kTicks - 1) / kTicksPerProject));
  for (const ReaderResult& result : results) {
    EXPECT_FALSE(result.threw);
    EXPECT_GT(result.reads, 0u);
    EXPECT_EQ(result.torn, 0u);
    EXPECT_EQ(result.backwards, 0u);
  }
}

}  // namespace
}  // namespace tallywick
