// The simulated host's transport and meters under its manual clock (undo: simulated_undo_test): what the extension's
// transport actions and VU polling see through Main_OnCommand, GetPlayStateEx and
// Track_GetPeakInfo.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "host/reaper_api.h"
#include "sim/dynamics_plugins.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"

namespace tallywick::sim {
namespace {

// Fixture with one simulated host and an API table filled from its lookup function, so tests drive
// the host through the same function pointers the extension calls. GoogleTest builds a new fixture
// for each test, so no transport state carries over.
class TransportTest : public testing::Test {
 protected:
  TransportTest() {
    api.resolve(&SimulatedHost::get_func);
    // Starting at 100 rather than 0 proves that play positions are measured from the moment
    // playback began: a position taken straight from the clock would be off by 100 s.
    host.clock().set(100.0);
    // The project end at 30 lies past the last marker, so a jump to the end can be told apart from
    // a jump to a marker.
    project().markers = {0.0, 10.0, 20.0};
    project().length = 30.0;
  }

  Project& project() { return host.project(); }
  void command(int id) { api.Main_OnCommand(id, 0); }

  SimulatedHost host;
  ReaperApi api;
};

// The states are REAPER's play state bits: 1 playing, 2 paused, 4 recording. So 5 is recording
// while rolling and 6 is recording while paused.
struct CommandRow {
  const char* name;
  int state_before;
  int command;
  int state_after;
};

class TransportCommandTest : public TransportTest, public testing::WithParamInterface<CommandRow> {};

// The starting state is written straight into the project, so a row depends on no earlier command.
// The result is read back through the API, where a null project means the active one.
TEST_P(TransportCommandTest, ChangesThePlayState) {
  project().play_state = GetParam().state_before;
  command(GetParam().command);
  EXPECT_EQ(api.GetPlayStateEx(nullptr), GetParam().state_after);
}

// Pausing swaps bit 1 for bit 2 and leaves the recording bit alone: 5 becomes 6, and 6 becomes 5
// again. Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, TransportCommandTest,
    testing::Values(CommandRow{"play_stop_starts", 0, kCommandPlayStop, 1},
                    CommandRow{"play_stop_stops", 1, kCommandPlayStop, 0},
                    CommandRow{"play_stop_stops_paused", 2, kCommandPlayStop, 0},
                    CommandRow{"play_stop_stops_recording", 5, kCommandPlayStop, 0},
                    CommandRow{"stop", 5, kCommandStop, 0},
                    CommandRow{"stop_stopped", 0, kCommandStop, 0},
                    CommandRow{"play_pause_starts", 0, kCommandPlayPause, 1},
                    CommandRow{"play_pause_pauses", 1, kCommandPlayPause, 2},
                    CommandRow{"play_pause_resumes", 2, kCommandPlayPause, 1},
                    CommandRow{"play_pause_pauses_recording", 5, kCommandPlayPause, 6},
                    CommandRow{"play_pause_resumes_recording", 6, kCommandPlayPause, 5},
                    CommandRow{"record_starts", 0, kCommandRecord, 5},
                    CommandRow{"record_punches_in", 1, kCommandRecord, 5},
                    CommandRow{"record_stops", 5, kCommandRecord, 0},
                    CommandRow{"play_keeps_playing", 1, kCommandPlay, 1},
                    CommandRow{"pause_pauses", 1, kCommandPause, 2},
                    CommandRow{"markers_keep_state", 1, kCommandNextMarker, 1},
                    CommandRow{"unknown_command", 1, 12345, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Playback starts at the cursor, 4.0, and 2.5 s later stands at 6.5. The pause holds it there, and
// one more second after resuming gives 7.5.
TEST_F(TransportTest, PlaybackRunsWithTheClockAndStopReturnsToTheEditCursor) {
  project().edit_cursor = 4.0;
  command(kCommandPlayStop);
  host.clock().advance(2.5);
  EXPECT_DOUBLE_EQ(play_position(project(), host.clock().now()), 6.5);
  command(kCommandPlayPause);
  // If the pause did not hold the position, these ten seconds would move it to 16.5.
  host.clock().advance(10.0);
  EXPECT_DOUBLE_EQ(play_position(project(), host.clock().now()), 6.5) << "paused";
  command(kCommandPlayPause);
  host.clock().advance(1.0);
  EXPECT_DOUBLE_EQ(play_position(project(), host.clock().now()), 7.5);
  // Playback leaves the edit cursor where it was, so a stopped transport reports 4.0 and not the
  // 7.5 it had reached.
  command(kCommandStop);
  EXPECT_DOUBLE_EQ(play_position(project(), host.clock().now()), 4.0);
}

TEST_F(TransportTest, MarkerCommandsWalkMarkersThenProjectEnds) {
  project().edit_cursor = 5.0;
  struct Step {
    int command;
    double cursor;
  };
  // Each step starts from the cursor the step before left, so the order matters. The repeated 30.0
  // and 0.0 show that a jump past either end stays there.
  for (const Step& step : {Step{kCommandNextMarker, 10.0}, Step{kCommandNextMarker, 20.0},
                           Step{kCommandNextMarker, 30.0}, Step{kCommandNextMarker, 30.0},
                           Step{kCommandPreviousMarker, 20.0}, Step{kCommandPreviousMarker, 10.0},
                           Step{kCommandPreviousMarker, 0.0}, Step{kCommandPreviousMarker, 0.0}}) {
    command(step.command);
    EXPECT_DOUBLE_EQ(project().edit_cursor, step.cursor) << "command " << step.command;
  }
  // With a length of 0 the project end lies behind the cursor at 3.0, and a next-marker command
  // must not move backwards to it.
  project().markers.clear();
  project().length = 0.0;
  project().edit_cursor = 3.0;
  command(kCommandNextMarker);
  EXPECT_DOUBLE_EQ(project().edit_cursor, 3.0) << "no markers, end before the cursor: stays";
  command(kCommandPreviousMarker);
  EXPECT_DOUBLE_EQ(project().edit_cursor, 0.0) << "project start";
}

TEST_F(TransportTest, MarkerJumpWhilePlayingStartsFromThePlayPosition) {
  command(kCommandPlayStop);
  host.clock().advance(12.0);  // playing at 12 s
  // The marker before 12 s is at 10. Searching from the edit cursor, which playback did not move,
  // would have missed it.
  command(kCommandPreviousMarker);
  EXPECT_DOUBLE_EQ(project().edit_cursor, 10.0);
  EXPECT_DOUBLE_EQ(play_position(project(), host.clock().now()), 10.0) << "playback seeks too";
  // The seek must also restart the time base: one second after the jump the position is 10 + 1,
  // not 12 + 1.
  host.clock().advance(1.0);
  EXPECT_DOUBLE_EQ(play_position(project(), host.clock().now()), 11.0);
}

TEST_F(TransportTest, ExtensionHooksSeeCommandsFirst) {
  // Static, so the lambda can read it without a capture. A lambda with captures has no conversion
  // to the plain function pointer that the registration needs.
  static bool swallow = true;
  const auto hook = [](int command, int) { return swallow && command == kCommandPlayStop; };
  host.register_item("hookcommand", reinterpret_cast<void*>(+hook));
  command(kCommandPlayStop);
  EXPECT_EQ(project().play_state, 0) << "a hook that handles the command stops it";
  // The hook stays registered but now returns false, so the same command passes through it to the
  // host and starts playback.
  swallow = false;
  command(kCommandPlayStop);
  EXPECT_EQ(project().play_state, 1);
}

// --- Meters ---

class MeterTest : public TransportTest {
 protected:
  // The returned reference is kept while more tracks are added, so the project must keep its
  // tracks at fixed addresses.
  Track& tone_track(double level) {
    Track& track = project().add_track();
    track.signal = MeterSignal{MeterSignal::Kind::tone, level};
    return track;
  }
  double peak(Track& track, int channel) { return api.Track_GetPeakInfo(track.handle(), channel); }
};

struct SignalRow {
  const char* name;
  MeterSignal signal;
  double time;
  double left;
  double right;
};

class SignalShapeTest : public MeterTest, public testing::WithParamInterface<SignalRow> {};

// Playback is switched on first because a stopped, unarmed track meters zero. The last check reads
// the same channel twice, so a read must not advance the signal.
TEST_P(SignalShapeTest, IsAFunctionOfTheHostTime) {
  Track& track = project().add_track();
  track.signal = GetParam().signal;
  project().play_state = kPlayStatePlaying;
  host.clock().set(GetParam().time);
  EXPECT_NEAR(peak(track, 0), GetParam().left, 1e-12);
  EXPECT_NEAR(peak(track, 1), GetParam().right, 1e-12);
  EXPECT_EQ(peak(track, 0), peak(track, 0)) << "same time, same peak";
}

using Kind = MeterSignal::Kind;
// The swell runs between 0.08 and 0.8: its middle is (0.8 + 0.08) / 2 = 0.44 and its top comes a
// quarter of the 4 s period later. The burst repeats every 2 s, so time 4.25 is 0.25 into a hit
// and has decayed by exp(-2). A shifted time of -3 must wrap to 1 s into the period, which is
// silent, and -2 must wrap to a hit.
INSTANTIATE_TEST_SUITE_P(
    Rows, SignalShapeTest,
    testing::Values(
        SignalRow{"silence", {Kind::silence, 0.5}, 1.0, 0.0, 0.0},
        SignalRow{"tone", {Kind::tone, 0.5}, 7.3, 0.5, 0.5},
        SignalRow{"tone_balanced_right", {Kind::tone, 0.5, 2.0, 0.25, 0.0, 0.5}, 1.0, 0.25, 0.5},
        SignalRow{"swell_middle", {Kind::swell, 0.8, 4.0}, 0.0, 0.44, 0.44},
        SignalRow{"swell_top", {Kind::swell, 0.8, 4.0}, 1.0, 0.8, 0.8},
        SignalRow{"swell_offset", {Kind::swell, 0.8, 4.0, 0.25, 2.0}, 1.0, 0.08, 0.08},
        SignalRow{"burst_hit", {Kind::burst, 0.9, 2.0, 0.25}, 4.0, 0.9, 0.9},
        SignalRow{"burst_decays", {Kind::burst, 0.9, 2.0, 0.25}, 4.25, 0.9 * std::exp(-2.0),
                  0.9 * std::exp(-2.0)},
        SignalRow{"burst_gap", {Kind::burst, 0.9, 2.0, 0.25}, 5.0, 0.0, 0.0},
        SignalRow{"burst_before_zero", {Kind::burst, 0.9, 2.0, 0.25, -3.0}, 0.0, 0.0, 0.0},
        SignalRow{"burst_hit_before_zero", {Kind::burst, 0.9, 2.0, 0.25, -2.0}, 0.0, 0.9, 0.9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeterTest, SignalsSoundWhileRollingOrArmed) {
  Track& track = tone_track(0.5);
  EXPECT_EQ(peak(track, 0), 0.0) << "stopped";
  project().play_state = kPlayStatePlaying;
  EXPECT_EQ(peak(track, 0), 0.5);
  project().play_state = kPlayStatePaused;
  EXPECT_EQ(peak(track, 0), 0.0) << "paused";
  // Arming makes the signal sound although the transport is still paused.
  track.record_arm = 1.0;
  EXPECT_EQ(peak(track, 0), 0.5) << "input monitoring";
}

TEST_F(MeterTest, TrackMetersArePostFader) {
  project().play_state = kPlayStatePlaying;
  Track& track = tone_track(0.5);
  track.volume = 0.5;
  track.pan = 0.5;  // right: takes half off the left
  // Fader and pan multiply: 0.5 * 0.5 * 0.5 on the left, while the right keeps 0.5 * 0.5 = 0.25.
  EXPECT_DOUBLE_EQ(peak(track, 0), 0.125);
  EXPECT_DOUBLE_EQ(peak(track, 1), 0.25);
  track.mute = 1.0;
  EXPECT_EQ(peak(track, 1), 0.0);
}

TEST_F(MeterTest, FixedPeaksAreReportedExactly) {
  Track& track = project().add_track();
  // Fixed peaks also need no playback: the transport is never started here. A channel past the
  // second and a null track both read as 0.
  track.peak = {0.3, 0.7};
  track.volume = 0.1;  // a pinned meter ignores the fader
  EXPECT_EQ(peak(track, 0), 0.3);
  EXPECT_EQ(peak(track, 1), 0.7);
  EXPECT_EQ(peak(track, 2), 0.0);
  EXPECT_EQ(api.Track_GetPeakInfo(nullptr, 0), 0.0);
}

TEST_F(MeterTest, MasterSumsWhatReachesItAsPower) {
  project().play_state = kPlayStatePlaying;
  Track& a = tone_track(0.3);
  Track& b = tone_track(0.4);
  Track& off_main = tone_track(0.9);
  off_main.main_send = 0.0;
  Track& master = project().master();
  master.signal.kind = Kind::mix;
  // Powers add, not amplitudes: sqrt(0.09 + 0.16) = 0.5, where a plain sum would give 0.7. The 0.9
  // track has no main send and adds nothing.
  EXPECT_DOUBLE_EQ(peak(master, 0), 0.5);
  master.volume = 0.5;
  EXPECT_DOUBLE_EQ(peak(master, 1), 0.25);
  master.volume = 1.0;
  a.mute = 1.0;
  EXPECT_DOUBLE_EQ(peak(master, 0), 0.4);
  a.mute = 0.0;
  a.solo = 1.0;
  EXPECT_DOUBLE_EQ(peak(master, 0), 0.3) << "only soloed tracks reach the master";
  a.solo = 0.0;
  b.main_send = 0.0;
  EXPECT_DOUBLE_EQ(peak(master, 0), 0.3);
}

TEST_F(MeterTest, BusesSumTheirReceivesAndLoopsEnd) {
  project().play_state = kPlayStatePlaying;
  Track& source = tone_track(0.8);
  Track& bus = project().add_track("Bus");
  Track& other = project().add_track("Other");
  bus.signal.kind = Kind::mix;
  other.signal.kind = Kind::mix;
  // The send scales the source to 0.8 * 0.5 = 0.4, and the send's own mute cuts it without
  // touching the source track.
  source.sends.push_back(Send{&bus, 0.5, 0.0, false, 0});
  EXPECT_DOUBLE_EQ(peak(bus, 0), 0.4);
  source.sends[0].mute = true;
  EXPECT_EQ(peak(bus, 0), 0.0);
  source.sends[0].mute = false;
  // A feedback loop between two buses stops at the routing depth limit.
  bus.sends.push_back(Send{&other, 1.0, 0.0, false, 0});
  other.sends.push_back(Send{&bus, 1.0, 0.0, false, 0});
  // Each round of the loop adds power to the bus, so the exact value depends on the depth limit.
  // The test asks for a finite reading no lower than the direct 0.4.
  EXPECT_TRUE(std::isfinite(peak(bus, 0)));
  EXPECT_GE(peak(bus, 0), 0.4);
}

TEST_F(MeterTest, BypassedTrackFxLeaveTheMeter) {
  project().play_state = kPlayStatePlaying;
  Track& track = tone_track(0.5);
  // A threshold of -20 dB is an amplitude of 0.1, and with an infinite ratio the 0.5 tone is held
  // at that level. Half wet mixes 0.5 * 0.5 + 0.5 * 0.1 = 0.3.
  track.fx.push_back(FxSlot{std::make_unique<ReaComp>(-20.0, INFINITY), true, false, 1.0});
  EXPECT_NEAR(peak(track, 0), 0.1, 1e-12);
  track.fx[0].wet = 0.5;
  EXPECT_NEAR(peak(track, 0), 0.3, 1e-12) << "half wet";
  // Back to fully wet, so the 0.5 read below can come only from switching the track's FX off.
  track.fx[0].wet = 1.0;
  ASSERT_TRUE(api.SetMediaTrackInfo_Value(track.handle(), "I_FXEN", 0.0));
  EXPECT_EQ(peak(track, 0), 0.5);
}

}  // namespace
}  // namespace tallywick::sim
