// Transport actions: the name table, queueing, the host commands a tick runs, and the play
// state a snapshot reads.

#include "mixer/transport_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mixer/track_poller.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// The lookup wants the exact name: letter case, a trailing space or a shortened form all give 0,
// which stands for "no command". The last row has a zero byte after "stop", so comparing as a C
// string would wrongly find a match.
TEST(TransportActionCommandTest, MapsExactlyTheFiveNames) {
  const std::vector<std::pair<std::string, std::int32_t>> rows = {
      {"previous_marker", 40172},
      {"next_marker", 40173},
      {"undo", 40029},
      {"play_pause", 40044},
      {"stop", 1016},
      {"Stop", 0},
      {"STOP", 0},
      {"pause", 0},
      {"play", 0},
      {"", 0},
      {"stop ", 0},
      {std::string("stop\0x", 6), 0},
  };
  for (const auto& [name, command] : rows) {
    EXPECT_EQ(transport_action_command(name), command) << name;
  }
}

// One track and three markers give the queued commands something to act on. Actions go into the
// poller first and reach the host in the next tick.
class TransportActionsTest : public ::testing::Test {
 protected:
  TransportActionsTest() {
    host.project().add_track("Kick");
    host.project().markers = {0.0, 10.0, 20.0};
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
  }

  // 30 ms is beyond the 25 ms gate, so the tick also refreshes the snapshot.
  void tick() {
    now += 30ms;
    poller.poll_main_thread(now);
  }

  TransportState transport() {
    std::uint64_t revision = 0;
    return poller.current_snapshot(revision).transport;
  }

  sim::SimulatedHost host;
  TrackPoller poller;
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

// The queue keeps arrival order and repeats. Folding the two equal "play_pause" entries into one
// would change the result, because the command is a toggle.
TEST_F(TransportActionsTest, QueuedActionsRunInOrderWithoutMerging) {
  for (const char* action : {"play_pause", "play_pause", "next_marker", "undo", "stop",
                             "previous_marker"}) {
    ASSERT_TRUE(poller.queue_transport_action(action)) << action;
  }
  EXPECT_TRUE(host.commands().empty()) << "nothing runs before the tick";
  tick();
  EXPECT_EQ(host.commands(), (std::vector<int>{40044, 40044, 40173, 40029, 1016, 40172}));
  tick();
  EXPECT_EQ(host.commands().size(), 6u) << "each action runs once";
}

// Within a tick the queued commands run before the play state is read. In the other order a press
// would show up one tick late.
TEST_F(TransportActionsTest, TheSnapshotOfTheSameTickShowsTheCommandsEffect) {
  tick();
  ASSERT_FALSE(transport().playing);
  ASSERT_TRUE(poller.queue_transport_action("play_pause"));
  tick();
  EXPECT_TRUE(transport().playing);
  // Two presses before a tick toggle twice.
  ASSERT_TRUE(poller.queue_transport_action("play_pause"));
  ASSERT_TRUE(poller.queue_transport_action("play_pause"));
  tick();
  // Already playing, two toggles lead back to playing. If they were merged, the transport would be
  // left paused.
  EXPECT_TRUE(transport().playing);
  ASSERT_TRUE(poller.queue_transport_action("stop"));
  tick();
  EXPECT_FALSE(transport().playing);
  EXPECT_FALSE(transport().paused);
}

// Refusal happens when queueing, so the caller learns of it from the return value and nothing is
// left for the tick to run.
TEST_F(TransportActionsTest, UnknownNamesNeverReachTheHost) {
  for (const char* action : {"Stop", "pause", "", "Play_Pause"}) {
    EXPECT_FALSE(poller.queue_transport_action(action)) << action;
  }
  tick();
  EXPECT_TRUE(host.commands().empty());
}

TEST_F(TransportActionsTest, SnapshotsReadThePlayStateBits) {
  struct Row {
    int play_state;
    TransportState expected;
  };
  // Expected values are in the order playing, paused, recording. The second row combines two bits,
  // which fails if the state is compared as a whole number instead of bit by bit.
  const std::vector<Row> rows = {
      {0, {false, false, false}},
      {sim::kPlayStatePlaying | sim::kPlayStateRecording, {true, false, true}},
      {sim::kPlayStatePaused, {false, true, false}},
      {sim::kPlayStatePlaying, {true, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.play_state);
    host.project().play_state = row.play_state;
    tick();
    const TransportState state = transport();
    EXPECT_EQ(state.playing, row.expected.playing);
    EXPECT_EQ(state.paused, row.expected.paused);
    EXPECT_EQ(state.recording, row.expected.recording);
  }
}

// The host really is playing here, so the false result can only come from the missing function.
TEST_F(TransportActionsTest, WithoutPlayStateTheTransportReadsStopped) {
  host.project().play_state = sim::kPlayStatePlaying;
  host.remove_function("GetPlayStateEx");
  ReaperApi api;
  api.resolve(&sim::SimulatedHost::get_func);
  poller.set_api(api);
  tick();
  EXPECT_FALSE(transport().playing);
}

// The first tick lets the poller see the original project, so the later one meets a different one.
// A press meant for the old project must not start playback in the new one.
TEST_F(TransportActionsTest, AProjectSwitchDropsQueuedActions) {
  tick();
  ASSERT_TRUE(poller.queue_transport_action("play_pause"));
  const int index = host.add_project(std::make_unique<sim::Project>());
  ASSERT_TRUE(host.switch_project(index));
  tick();
  EXPECT_TRUE(host.commands().empty());
}

}  // namespace
}  // namespace tallywick
