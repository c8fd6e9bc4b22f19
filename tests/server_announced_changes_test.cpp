// A change made in the host, announced to its control surfaces, reaches a connected console over
// loopback without a timer tick: the simulated host's command line changes a fader as a user
// would, the host calls the hidden surface, the poller publishes and the connection wakes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "console_client.h"
#include "host/hidden_control_surface.h"
#include "sim/host_console.h"
#include "support/server_fixture.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

void pass_on(void* poller, const HostChange& change) {
  static_cast<TrackPoller*>(poller)->note_host_change(change);
}

class ServerAnnouncedChangesTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    // The timer polls only while `ticking` says so; announcements are followed throughout.
    main_thread =
        std::make_unique<test::SimulatedMainThread>(poller, 5ms, [this] { return ticking.load(); });
    on_main_thread([this] {
      host->register_item("csurf_inst", surface.instance());
      poller.set_host_changes_followed(true);
    });
  }
  void TearDown() override {
    on_main_thread([this] { host->register_item("-csurf_inst", surface.instance()); });
  }

  bool join(ConsoleClient& client) {
    return client.connect("127.0.0.1", port(), 2000ms) &&
           client.hello("announcements test", 16, 2000ms).has_value() && client.in_session();
  }
  // Receives until the newest snapshot satisfies `condition`.
  template <typename Condition>
  bool snapshot_where(ConsoleClient& client, Condition condition,
                      std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && client.is_open()) {
      client.receive(20ms);
      if (client.latest_snapshot() && condition(*client.latest_snapshot())) return true;
    }
    return false;
  }
  // Runs a line of the host's command line on the main thread.
  void type_in_host(const std::string& line) {
    on_main_thread([&] {
      std::ostringstream out;
      std::ostringstream err;
      sim::HostConsole(*host, out, err).execute(line);
      EXPECT_EQ(err.str(), "");
    });
  }

  std::atomic<bool> ticking{true};
  HiddenControlSurface surface{nullptr, &poller, &pass_on};
};

TEST_F(ServerAnnouncedChangesTest, AMouseSideChangeReachesTheConsoleWithoutATick) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  ASSERT_TRUE(snapshot_where(
      client, [](const SnapshotView& s) { return s.strip_for_track(1) != nullptr; }));

  // From here on the timer reads nothing.
  ticking = false;
  on_main_thread([] {});
  const std::uint64_t cycles = poller.cycles();

  type_in_host("set 2 volume_db -12");
  const std::int32_t expected = volume_to_half_steps(std::pow(10.0, -12.0 / 20.0));
  EXPECT_TRUE(snapshot_where(client, [&](const SnapshotView& s) {
    const StripView* strip = s.strip_for_track(1);
    return strip != nullptr && strip->volume_half_steps == expected;
  }));
  type_in_host("set 3 mute on");
  EXPECT_TRUE(snapshot_where(client, [](const SnapshotView& s) {
    const StripView* strip = s.strip_for_track(2);
    return strip != nullptr && strip->muted;
  }));
  EXPECT_EQ(poller.cycles(), cycles) << "no tick read the project meanwhile";

  // What the host does not announce waits for the timer.
  type_in_host("set 2 phase on");
  EXPECT_FALSE(snapshot_where(
      client,
      [](const SnapshotView& s) {
        const StripView* strip = s.strip_for_track(1);
        return strip != nullptr && strip->inverted;
      },
      300ms));
  ticking = true;
  EXPECT_TRUE(snapshot_where(client, [](const SnapshotView& s) {
    const StripView* strip = s.strip_for_track(1);
    return strip != nullptr && strip->inverted;
  }));
}

// While the host announces a change on another track every few milliseconds, each push that
// follows a console's fader move shows the console's value: a change announced between the
// control's arrival and the tick that applies it does not end the wait with a snapshot that
// lacks the move (a motorised fader would jump back).
TEST_F(ServerAnnouncedChangesTest, EveryPushAfterAControlShowsTheConsolesValue) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  ASSERT_TRUE(snapshot_where(
      client, [](const SnapshotView& s) { return s.strip_for_track(1) != nullptr; }));

  std::atomic<bool> stop{false};
  std::thread other_track([&] {
    for (int i = 0; !stop.load(); ++i) {
      type_in_host(i % 2 == 0 ? "set 2 volume_db -6" : "set 2 volume_db -9");
      std::this_thread::sleep_for(3ms);
    }
  });

  constexpr int kMoves = 40;
  int stale_pushes = 0;
  for (int move = 0; move < kMoves; ++move) {
    ChannelControlMessage fader;
    fader.track_index = 0;
    fader.control = "gain";
    fader.value = 200 + move;  // a new value each time
    fader.ack = true;
    ASSERT_NE(client.send_channel_control(fader), 0u);
    // The first snapshot to arrive after the acknowledgement (those before it may predate the
    // move).
    bool acknowledged = false;
    std::optional<InboundMessage> push;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!push && std::chrono::steady_clock::now() < deadline) {
      std::optional<InboundMessage> message = client.receive(20ms);
      if (!message) continue;
      if (message->type == "channel_control_ack") acknowledged = true;
      if (acknowledged && is_snapshot_type(message->type)) push = std::move(message);
    }
    ASSERT_TRUE(push) << "move " << move;
    const StripView* strip = client.latest_snapshot()->strip_for_track(0);
    ASSERT_NE(strip, nullptr);
    if (strip->volume_half_steps != fader.value) ++stale_pushes;
  }
  stop = true;
  other_track.join();
  EXPECT_EQ(stale_pushes, 0) << "of " << kMoves << " pushes after a move";
}

// Automation or a script changing many tracks at once: the host announces a long burst. A few of
// its changes are read at once; the rest, marked, reach the console with the host's next
// announcement, still without a tick, the last track of the burst included.
TEST_F(ServerAnnouncedChangesTest, ALongBurstReachesTheConsoleWhole) {
  constexpr int kAddedTracks = 16;
  int tracks = 0;
  on_main_thread([&] {
    for (int i = 0; i < kAddedTracks; ++i) host->project().add_track("Strings");
    tracks = host->project().track_count();
  });
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  ASSERT_TRUE(snapshot_where(
      client, [&](const SnapshotView& s) { return s.strip_for_track(tracks - 1) != nullptr; }));
  ticking = false;
  on_main_thread([] {});
  const std::uint64_t cycles = poller.cycles();

  on_main_thread([&] {
    std::ostringstream out;
    std::ostringstream err;
    sim::HostConsole console(*host, out, err);
    for (int track = 1; track <= tracks; ++track) {
      console.execute("set " + std::to_string(track) + " volume_db -18");
    }
    EXPECT_EQ(err.str(), "");
  });
  std::this_thread::sleep_for(2 * kAnnouncedPublishInterval);
  type_in_host("set 1 mute on");
  const std::int32_t expected = volume_to_half_steps(std::pow(10.0, -18.0 / 20.0));
  EXPECT_TRUE(snapshot_where(client, [&](const SnapshotView& s) {
    int shown = 0;
    for (int track = 0; track < tracks; ++track) {
      const StripView* strip = s.strip_for_track(track);
      if (strip == nullptr) continue;  // hidden in the mixer
      if (strip->volume_half_steps != expected) return false;
      ++shown;
    }
    return shown > kAddedTracks && s.strip_for_track(tracks - 1) != nullptr;
  }));
  EXPECT_EQ(poller.cycles(), cycles) << "no tick read the project meanwhile";
}

}  // namespace
}  // namespace tallywick
