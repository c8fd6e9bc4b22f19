// Console edits as the host's own surfaces make them, through the poller and the simulated host:
// a stream of values becomes one move with one undo point, "undo" undoes the console's last move
// whole, switches are single edits, grouped tracks follow, automation records by the track's
// mode (Touch through the extension's hidden control surface), and older hosts are served
// through the surface setters or the stored values.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"
#include "mixer/control_gestures.h"
#include "mixer/track_poller.h"
#include "model/channel_control.h"
#include "sim/automation.h"
#include "sim/dynamics_plugins.h"
#include "sim/host_console.h"
#include "sim/reaeq_plugin.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// Half steps of a linear gain, as the snapshot reports them.
constexpr std::int32_t kHalfStepsOfQuarter = 216;  // 0.25 is about -12 dB
constexpr std::int32_t kHalfStepsOfHalf = 228;     // 0.5 is about -6 dB

double gain_of(std::int32_t half_steps) { return std::pow(10.0, (half_steps - 240) * 0.5 / 20.0); }

// How far a volume set through a surface setter may be from the one asked for: the host may keep
// it at a float's precision (sim/simulated_host.h).
constexpr double kSurfaceVolumeTolerance = 1e-7;

bool console_touch(void* poller, MediaTrack* track, int is_pan) {
  return static_cast<TrackPoller*>(poller)->answer_touch_question(track, is_pan);
}

using Control = ChannelControl;

class ConsoleEditsTest : public testing::Test {
 public:  // the table rows below act through it
  ConsoleEditsTest() {
    for (const char* name : {"Kick", "Snare", "Bass", "Keys"}) host.project().add_track(name);
    host.project().length = 60.0;
    host.clock().set(100.0);
    connect();
    EXPECT_NE(host.register_item("csurf_inst", surface.instance()), 0);
    poller.set_own_surface(&surface);
    cycle();
  }

  // Resolves the host table again, e.g. after functions were taken away.
  void connect() {
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
  }

  sim::Track& track(int index) { return *host.project().track(index); }
  sim::UndoHistory& undo() { return host.project().undo; }

  void queue(const Control& c) { ASSERT_TRUE(poller.queue_control(c)) << c.control; }
  void transport(const char* action) { ASSERT_TRUE(poller.queue_transport_action(action)); }
  void play() {
    host.run_command(sim::kCommandPlayStop);
    ASSERT_NE(host.project().play_state & sim::kPlayStatePlaying, 0);
  }

  // One cycle of the host's main loop, about 30 a second: its automation (asking the surfaces
  // about touch), then the poller's tick, both on the same advancing clock.
  void cycle() {
    now += 33ms;
    host.clock().advance(0.033);
    host.run_timers();
    poller.poll_main_thread(now);
  }
  void wait(std::chrono::milliseconds span) {
    for (auto waited = 0ms; waited < span; waited += 33ms) cycle();
  }
  // A console move: one value per cycle.
  void move(Control control, const std::vector<std::int32_t>& values) {
    for (const std::int32_t value : values) {
      control.value = value;
      queue(control);
      cycle();
    }
  }

  std::int32_t fader(int slot) {
    std::uint64_t revision = 0;
    const MixerSnapshot snapshot = poller.current_snapshot(revision);
    return snapshot.sections.at(0).channels.at(static_cast<std::size_t>(slot)).volume_half_steps;
  }

  sim::SimulatedHost host;
  TrackPoller poller;
  HiddenControlSurface surface{&console_touch, &poller};
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

// Just over the quiet time, in whole cycles.
constexpr auto kPastQuietTime = kGestureQuietTime + 100ms;

struct GestureRow {
  const char* name;
  Control control;
  std::vector<std::int32_t> values;
};

class OneMoveOnePointTest : public ConsoleEditsTest,
                            public testing::WithParamInterface<GestureRow> {
 protected:
  OneMoveOnePointTest() {
    track(0).sends.push_back({&track(2), 0.5, 0.0, false, 0});
    track(0).fx.push_back({std::make_unique<sim::ReaComp>(), true, false, 1.0});
    cycle();
  }
};

TEST_P(OneMoveOnePointTest, AMoveIsOnePointAndTwoMovesApartAreTwo) {
  const GestureRow& row = GetParam();
  move(row.control, row.values);
  EXPECT_EQ(undo().size(), 0u) << "no point while the move goes on";
  wait(kGestureQuietTime - 200ms);
  EXPECT_EQ(undo().size(), 0u) << "a pause shorter than the quiet time keeps the move open";
  move(row.control, row.values);
  wait(kPastQuietTime);
  EXPECT_EQ(undo().size(), 1u) << "one move, one point";

  std::vector<std::int32_t> others = row.values;
  for (std::int32_t& value : others) value += 10;
  move(row.control, others);
  wait(kPastQuietTime);
  EXPECT_EQ(undo().size(), 2u) << "a move after the quiet time is a second point";

  move(row.control, others);
  wait(kPastQuietTime);
  EXPECT_EQ(undo().size(), 2u) << "a move that ends where it began changes nothing: no point";
}

INSTANTIATE_TEST_SUITE_P(
    Controls, OneMoveOnePointTest,
    testing::Values(
        GestureRow{"gain", {.track_index = 0, .control = "gain"}, {200, 210, 220}},
        GestureRow{"master_gain", {.track_index = -1, .control = "gain"}, {200, 210, 220}},
        GestureRow{"pan", {.track_index = 0, .control = "pan"}, {-10, -20, -30}},
        GestureRow{
            "send_gain", {.track_index = 0, .control = "send_gain", .send_index = 0}, {200, 210}},
        GestureRow{
            "send_pan", {.track_index = 0, .control = "send_pan", .send_index = 0}, {10, 20}},
        GestureRow{"fx_param",
                   {.track_index = 0,
                    .control = "fx_param",
                    .fx_index = 0,
                    .fx_param_index = sim::ReaComp::kThreshold},
                   {100, 200, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleEditsTest, UndoRightAfterAMoveUndoesTheWholeMove) {
  track(1).volume = 0.5;
  move({.track_index = 1, .control = "gain"}, {200, 190, 180});
  transport("undo");  // before the quiet time: the move is ended first
  cycle();
  EXPECT_DOUBLE_EQ(track(1).volume, 0.5) << "back to where the move began";
  EXPECT_EQ(undo().size(), 0u);
}

TEST_F(ConsoleEditsTest, ConsoleMuteThenUndoUnmutes) {
  queue({.track_index = 2, .control = "mute", .value = 1});
  cycle();
  EXPECT_EQ(track(2).mute, 1.0);
  EXPECT_EQ(undo().size(), 1u) << "a switch is one point at once";
  transport("undo");
  cycle();
  EXPECT_EQ(track(2).mute, 0.0);
}

TEST_F(ConsoleEditsTest, SwitchesAreOnePointEachAndSelectionNone) {
  const std::vector<Control> switches = {
      {.track_index = 0, .control = "mute", .value = 1},
      {.track_index = 0, .control = "solo", .value = 1},
      {.track_index = 0, .control = "record_enable", .value = 1},
      {.track_index = 0, .control = "invert", .value = 1},
      {.track_index = 0, .control = "automation", .value = 2},
      {.track_index = 0, .control = "main_send", .value = 0},
  };
  for (const Control& control : switches) queue(control);
  queue({.track_index = 1, .control = "select", .value = 1});
  queue({.track_index = 1, .control = "select", .value = 0});
  cycle();
  EXPECT_EQ(undo().size(), switches.size());
  EXPECT_EQ(track(0).automation_mode, 2.0);
  EXPECT_EQ(track(0).main_send, 0.0);

  // Each undo takes back one switch, newest first.
  transport("undo");
  cycle();
  EXPECT_EQ(track(0).main_send, 1.0);
  EXPECT_EQ(track(0).automation_mode, 2.0);
  transport("undo");
  cycle();
  EXPECT_EQ(track(0).automation_mode, 0.0);
  EXPECT_EQ(track(0).phase, 1.0);
}

TEST_F(ConsoleEditsTest, SelectingTellsTheOtherSurfacesWhatChanged) {
  track(0).selected = 1.0;
  host.project().master().selected = 1.0;
  host.calls().reset();
  queue({.track_index = 2, .control = "select", .value = 1});
  cycle();
  EXPECT_EQ(host.calls().count("SetOnlyTrackSelected"), 1u);
  EXPECT_EQ(track(0).selected, 0.0);
  EXPECT_EQ(track(2).selected, 1.0);
  EXPECT_EQ(host.project().master().selected, 0.0);
  // Track 0 and the master lost the selection, track 2 got it; the others did not change. The
  // host told the surfaces itself: once each, no second word of ours.
  EXPECT_EQ(host.surfaces().notifications().selected, 3u);
  EXPECT_EQ(host.calls().count("CSurf_SetSurfaceSelected"), 0u);

  host.surfaces().reset_counts();
  host.calls().reset();
  queue({.track_index = 2, .control = "select", .value = 0});
  cycle();
  EXPECT_EQ(track(2).selected, 0.0);
  EXPECT_EQ(host.surfaces().notifications().selected, 1u);
  EXPECT_EQ(host.calls().count("CSurf_SetSurfaceSelected"), 0u);
  EXPECT_EQ(undo().size(), 0u) << "selection makes no point of its own";
}

TEST_F(ConsoleEditsTest, AGroupedTrackFollowsAConsoleFaderMove) {
  track(3).volume = 0.5;
  host.project().groups.push_back(sim::TrackGroup{"Drums", {&track(0), &track(3)}, {}, {}, {}});
  move({.track_index = 0, .control = "gain"}, {228});  // 1.0 to 0.5: -6 dB
  wait(kPastQuietTime);
  EXPECT_DOUBLE_EQ(track(0).volume, gain_of(228));
  EXPECT_DOUBLE_EQ(track(3).volume, 0.5 * gain_of(228)) << "the same change in dB";
  EXPECT_EQ(undo().size(), 1u);
  transport("undo");
  cycle();
  EXPECT_EQ(track(3).volume, 0.5) << "the follower returns with the move";
}

TEST_F(ConsoleEditsTest, TheHostIsToldOnceAMoveEndsAndNotBefore) {
  move({.track_index = 0, .control = "gain"}, {200, 210});
  EXPECT_TRUE(poller.is_touched(track(0).handle(), 0));
  EXPECT_FALSE(poller.is_touched(track(0).handle(), 1)) << "pan is not held";
  EXPECT_FALSE(poller.is_touched(track(1).handle(), 0));
  host.calls().reset();
  wait(kPastQuietTime);
  EXPECT_FALSE(poller.is_touched(track(0).handle(), 0));
  EXPECT_EQ(host.calls().count("SetTrackUIVolume"), 1u) << "the end, once, with done";
  host.calls().reset();
  wait(kPastQuietTime);
  EXPECT_EQ(host.calls().count("SetTrackUIVolume"), 0u) << "never a second end";
}

TEST_F(ConsoleEditsTest, OpenMovesEndWhenAskedAndOnAProjectSwitch) {
  move({.track_index = 0, .control = "gain"}, {200});
  move({.track_index = 1, .control = "pan"}, {40});
  ASSERT_TRUE(poller.has_open_gestures());
  poller.end_gestures();  // the console left
  EXPECT_FALSE(poller.has_open_gestures());
  // Both ended at once: the first end's point holds both moves, the second finds nothing left.
  EXPECT_EQ(undo().size(), 1u);
  EXPECT_DOUBLE_EQ(track(0).volume, gain_of(200));
  EXPECT_DOUBLE_EQ(track(1).pan, 0.4);

  move({.track_index = 0, .control = "gain"}, {180});
  sim::Project& first = host.project();
  host.add_project(std::make_unique<sim::Project>());
  ASSERT_TRUE(host.switch_project(1));
  cycle();
  EXPECT_FALSE(poller.has_open_gestures());
  EXPECT_EQ(first.undo.size(), 2u) << "the move ended in the project it was made in";
}

TEST_F(ConsoleEditsTest, AMoveOnADeletedTrackEndsWithoutReachingTheHost) {
  move({.track_index = 3, .control = "gain"}, {200});
  host.project().remove_track(3);
  host.calls().reset();
  wait(kPastQuietTime);
  EXPECT_FALSE(poller.has_open_gestures());
  EXPECT_EQ(host.calls().count("SetTrackUIVolume"), 0u);
}

struct PathRow {
  const char* name;
  std::vector<const char*> removed;
  const char* mover;        // the function each value goes through
  std::size_t move_points;  // after a move of two values in two host cycles
  std::size_t mute_points;  // after one mute
};

class EditPathTest : public ConsoleEditsTest, public testing::WithParamInterface<PathRow> {};

TEST_P(EditPathTest, EveryPathAppliesTheValueWithOnePointPerEdit) {
  for (const char* name : GetParam().removed) host.remove_function(name);
  connect();
  host.calls().reset();
  move({.track_index = 1, .control = "gain"}, {200, 220});
  EXPECT_EQ(host.calls().count(GetParam().mover), 2u);
  // Every path tells the other surfaces of each value (the mixer's setter may not), leaving out
  // the extension's own surface.
  EXPECT_EQ(host.calls().count("CSurf_SetSurfaceVolume"), 2u);
  wait(kPastQuietTime);
  EXPECT_NEAR(track(1).volume, gain_of(220), kSurfaceVolumeTolerance);
  EXPECT_EQ(undo().size(), GetParam().move_points);

  queue({.track_index = 1, .control = "mute", .value = 1});
  cycle();
  EXPECT_EQ(track(1).mute, 1.0);
  EXPECT_EQ(undo().size(), GetParam().move_points + GetParam().mute_points);
  queue({.track_index = 1, .control = "mute", .value = 1});
  cycle();
  EXPECT_EQ(undo().size(), GetParam().move_points + GetParam().mute_points)
      << "a switch that changes nothing makes no point";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, EditPathTest,
    testing::Values(
        PathRow{"mixer_setters", {}, "SetTrackUIVolume", 1, 1},
        // The host commits a surface setter's point at its next cycle: one per cycle of the move.
        PathRow{"surface_setters",
                {"SetTrackUIVolume", "SetTrackUIPan", "SetTrackUIMute", "SetTrackUISolo",
                 "SetTrackUIRecArm", "SetTrackUIPolarity"},
                "CSurf_OnVolumeChangeEx",
                2,
                1},
        PathRow{"stored_values",
                {"SetTrackUIVolume", "SetTrackUIPan", "SetTrackUIMute", "SetTrackUISolo",
                 "SetTrackUIRecArm", "SetTrackUIPolarity", "CSurf_OnVolumeChangeEx",
                 "CSurf_OnPanChangeEx", "CSurf_OnMuteChangeEx", "CSurf_OnSoloChangeEx",
                 "CSurf_OnRecArmChangeEx"},
                "SetMediaTrackInfo_Value",
                1,
                1},
        PathRow{"stored_values_without_undo",
                {"SetTrackUIVolume", "SetTrackUIMute", "CSurf_OnVolumeChangeEx",
                 "CSurf_OnMuteChangeEx", "Undo_OnStateChangeEx2"},
                "SetMediaTrackInfo_Value",
                0,
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// A console fader move during playback, by the track's automation mode: the move lasts 0.2 s,
// then the console is still for longer than the quiet time.
struct ModeRow {
  const char* name;
  int mode;
  std::int32_t during;  // the fader half a second after the last value (the move still open)
  std::int32_t after;   // half a second after the move ended
  bool recorded;        // the envelope holds the moved value
  std::size_t points;   // a move that leaves nothing changed (read) makes none
  sim::UnverifiedFacts facts = sim::UnverifiedFacts::harder;
};

class AutomationModeTest : public ConsoleEditsTest, public testing::WithParamInterface<ModeRow> {};

TEST_P(AutomationModeTest, TheEnvelopeAndTheFaderFollowTheMode) {
  host.set_unverified(GetParam().facts);
  sim::Track& kick = track(0);
  kick.volume = 0.5;
  kick.automation_mode = GetParam().mode;
  // A flat envelope at 0.5 with a point beyond the move and its quiet time, which only a write
  // past the move would replace.
  kick.volume_automation.envelope.add(0.0, 0.5);
  kick.volume_automation.envelope.add(4.0, 0.5);
  play();
  wait(100ms);

  move({.track_index = 0, .control = "gain"},
       {kHalfStepsOfQuarter, kHalfStepsOfQuarter, kHalfStepsOfQuarter, kHalfStepsOfQuarter,
        kHalfStepsOfQuarter, kHalfStepsOfQuarter});
  wait(500ms);
  EXPECT_EQ(fader(0), GetParam().during);
  wait(kGestureQuietTime);
  ASSERT_FALSE(poller.has_open_gestures());
  wait(500ms);
  EXPECT_EQ(fader(0), GetParam().after);
  host.run_command(sim::kCommandStop);

  bool recorded = false;
  for (const sim::EnvelopePoint& point : kick.volume_automation.envelope.points()) {
    recorded = recorded || std::abs(point.value - gain_of(kHalfStepsOfQuarter)) < 1e-9;
  }
  EXPECT_EQ(recorded, GetParam().recorded);
  EXPECT_EQ(undo().size(), GetParam().points) << "one move, one point, where it changed something";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AutomationModeTest,
    testing::Values(
        // The trim: the fader moves, nothing is recorded.
        ModeRow{"trim", sim::kAutomationTrim, kHalfStepsOfQuarter, kHalfStepsOfQuarter, false, 1},
        // The envelope takes the fader back; nothing is recorded, nothing changed.
        ModeRow{"read", sim::kAutomationRead, kHalfStepsOfHalf, kHalfStepsOfHalf, false, 0},
        // Held while the move is open (the surface reports touch), then the envelope again,
        // whether or not the mixer's setters make the host ask the surfaces about touch.
        ModeRow{"touch", sim::kAutomationTouch, kHalfStepsOfQuarter, kHalfStepsOfHalf, true, 1},
        ModeRow{"touch_kinder", sim::kAutomationTouch, kHalfStepsOfQuarter, kHalfStepsOfHalf, true,
                1, sim::UnverifiedFacts::kinder},
        ModeRow{"write", sim::kAutomationWrite, kHalfStepsOfQuarter, kHalfStepsOfQuarter, true, 1},
        // From the first move until playback stops.
        ModeRow{"latch", sim::kAutomationLatch, kHalfStepsOfQuarter, kHalfStepsOfQuarter, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A console move's end on a Read track whose envelope plays leaves the track's trim (the stored
// D_VOL / D_PAN, which plays under the envelope) as it was, whether or not the host's end call
// stores the value it is given there.
struct ReadTrimRow {
  const char* name;
  const char* control;
  std::int32_t value;
  sim::UnverifiedFacts facts;
};

void PrintTo(const ReadTrimRow& row, std::ostream* out) { *out << row.name; }

class ReadTrimTest : public ConsoleEditsTest, public testing::WithParamInterface<ReadTrimRow> {};

TEST_P(ReadTrimTest, TheMovesEndLeavesTheTrim) {
  const ReadTrimRow& row = GetParam();
  host.set_unverified(row.facts);
  sim::Track& kick = track(0);
  kick.automation_mode = sim::kAutomationRead;
  kick.volume = 0.8;
  kick.pan = 0.1;
  kick.volume_automation.envelope.add(0.0, 0.5);
  kick.volume_automation.envelope.add(10.0, 0.5);
  kick.pan_automation.envelope.add(0.0, -0.5);
  kick.pan_automation.envelope.add(10.0, -0.5);
  play();
  wait(100ms);
  move({.track_index = 0, .control = row.control}, {row.value, row.value, row.value});
  wait(kPastQuietTime);
  ASSERT_FALSE(poller.has_open_gestures());
  EXPECT_EQ(kick.volume, 0.8);
  EXPECT_EQ(kick.pan, 0.1);
  host.run_command(sim::kCommandStop);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReadTrimTest,
    testing::Values(
        ReadTrimRow{"gain_harder", "gain", kHalfStepsOfQuarter, sim::UnverifiedFacts::harder},
        ReadTrimRow{"gain_kinder", "gain", kHalfStepsOfQuarter, sim::UnverifiedFacts::kinder},
        ReadTrimRow{"pan_harder", "pan", 40, sim::UnverifiedFacts::harder},
        ReadTrimRow{"pan_kinder", "pan", 40, sim::UnverifiedFacts::kinder}),
    [](const auto& info) { return std::string(info.param.name); });

// A console move on a Touch track during playback, held still for two seconds: Touch writes the
// whole held move, not only the instants its values came, under either answer to whether the
// mixer's setters start the host's touch questions; the move stays one undo point that undo
// takes back whole, and the track the extension starts the questions on keeps its volume.
class TouchHoldTest : public ConsoleEditsTest,
                      public testing::WithParamInterface<sim::UnverifiedFacts> {};

TEST_P(TouchHoldTest, TheWholeHeldMoveIsWrittenAndIsOneUndoPoint) {
  host.set_unverified(GetParam());
  sim::Track& kick = track(1);
  kick.automation_mode = sim::kAutomationTouch;
  kick.volume_automation.envelope.add(0.0, 0.5);
  kick.volume_automation.envelope.add(10.0, 0.5);
  const sim::Envelope original = kick.volume_automation.envelope;
  play();
  wait(200ms);
  const double first = sim::play_position(host.project(), host.clock().now());
  move({.track_index = 1, .control = "gain"},
       {kHalfStepsOfQuarter, kHalfStepsOfQuarter, kHalfStepsOfQuarter});
  wait(2000ms);
  const double held_until = sim::play_position(host.project(), host.clock().now());
  EXPECT_EQ(fader(1), kHalfStepsOfQuarter) << "held";
  for (double at = first + 0.05; at < held_until - 0.05; at += 0.1) {
    EXPECT_NEAR(kick.volume_automation.envelope.value_at(at), gain_of(kHalfStepsOfQuarter), 1e-9)
        << "written at " << at << " s";
  }
  wait(kPastQuietTime);
  ASSERT_FALSE(poller.has_open_gestures());
  EXPECT_EQ(undo().size(), 1u) << "one move, one point";
  EXPECT_EQ(host.project().master().volume, 1.0);
  EXPECT_TRUE(host.project().master().volume_automation.envelope.empty());

  transport("undo");
  cycle();
  EXPECT_EQ(kick.volume_automation.envelope, original) << "undo takes the whole move back";
}

INSTANTIATE_TEST_SUITE_P(Answers, TouchHoldTest,
                         testing::Values(sim::UnverifiedFacts::harder,
                                         sim::UnverifiedFacts::kinder),
                         [](const auto& info) {
                           return std::string(
                               info.param == sim::UnverifiedFacts::harder ? "harder" : "kinder");
                         });

// When a console move makes the host start asking about touch (two surface-setter calls on a
// trim track): only where Touch needs it and nothing else already started it.
struct PollingStartRow {
  const char* name;
  std::function<void(ConsoleEditsTest&)> before_move;  // the Touch track is 1; nothing plays yet
  std::uint64_t surface_calls;                         // CSurf_OnVolumeChangeEx during the move
  bool writes_whole_move;
};

class TouchPollingStartTest : public ConsoleEditsTest,
                              public testing::WithParamInterface<PollingStartRow> {};

TEST_P(TouchPollingStartTest, TheHostIsMadeToAskOnlyWhenItNeedsTo) {
  sim::Track& keys = track(1);
  keys.automation_mode = sim::kAutomationTouch;
  keys.volume_automation.envelope.add(0.0, 0.5);
  keys.volume_automation.envelope.add(10.0, 0.5);
  GetParam().before_move(*this);
  wait(100ms);
  const std::uint64_t calls_before = host.calls().count("CSurf_OnVolumeChangeEx");
  const double first = sim::play_position(host.project(), host.clock().now());
  move({.track_index = 1, .control = "gain"}, {kHalfStepsOfQuarter, kHalfStepsOfQuarter});
  wait(1000ms);
  EXPECT_EQ(host.calls().count("CSurf_OnVolumeChangeEx") - calls_before, GetParam().surface_calls);
  const double middle = (first + sim::play_position(host.project(), host.clock().now())) / 2;
  EXPECT_EQ(std::abs(keys.volume_automation.envelope.value_at(middle) -
                     gain_of(kHalfStepsOfQuarter)) < 1e-9,
            GetParam().writes_whole_move);
  for (int index = 0; index < 4; ++index) {
    EXPECT_TRUE(index == 1 || track(index).volume_automation.envelope.empty()) << index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TouchPollingStartTest,
    testing::Values(PollingStartRow{"playing", [](ConsoleEditsTest& t) { t.play(); }, 2, true},
                    PollingStartRow{"master_in_touch_too_a_track_is_taken",
                                    [](ConsoleEditsTest& t) {
                                      t.host.project().master().automation_mode =
                                          sim::kAutomationTouch;
                                      t.play();
                                    },
                                    2, true},
                    PollingStartRow{"already_asking",
                                    [](ConsoleEditsTest& t) {
                                      t.play();
                                      t.host.set_unverified(sim::UnverifiedFacts::kinder);
                                      t.move({.track_index = 3, .control = "gain"}, {200});
                                      t.wait(kPastQuietTime);
                                    },
                                    0, true},
                    PollingStartRow{"stopped", [](ConsoleEditsTest&) {}, 0, false},
                    PollingStartRow{"the_moved_track_not_in_touch",
                                    [](ConsoleEditsTest& t) {
                                      t.track(1).automation_mode = sim::kAutomationRead;
                                      t.play();
                                    },
                                    0, false},
                    // Every track in Touch: no track to start the questions on. Touch then writes
                    // only where values came (a limit of the extension; see docs/protocol.md).
                    PollingStartRow{"override_touch_leaves_no_trim_track",
                                    [](ConsoleEditsTest& t) {
                                      t.host.set_automation_override(sim::kAutomationTouch);
                                      t.play();
                                    },
                                    0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What starting the host's touch questions leaves behind, one row per side effect, read before
// the console's first value, after the tick that applied it (and started the questions) and
// after the next value's tick. The master (the trim track the questions start on) holds a
// volume a float cannot hold, so a host that keeps surface values less precisely keeps another.
struct TouchStartState {
  double moved = 0.0;   // the moved track's volume as the mixer shows it
  double master = 0.0;  // the master's stored volume
  std::size_t undo_points = 0;
  bool dirty = false;
  const MediaTrack* last_touched = nullptr;
  std::uint64_t surface_calls = 0;  // CSurf_OnVolumeChangeEx
};

struct TouchStartRow {
  const char* name;
  std::function<void(ConsoleEditsTest&, const TouchStartState& before, const TouchStartState& start,
                     const TouchStartState& next)>
      check;
};

class TouchStartEffectTest
    : public ConsoleEditsTest,
      public testing::WithParamInterface<std::tuple<sim::UnverifiedFacts, TouchStartRow>> {
 protected:
  TouchStartState observe() {
    return {sim::shown_control(track(1), sim::AutomatedControl::volume),
            host.project().master().volume,
            undo().size(),
            host.project_dirty(host.project()),
            host.surfaces().last_touched_track(),
            host.calls().count("CSurf_OnVolumeChangeEx")};
  }
};

TEST_P(TouchStartEffectTest, TheStartLeavesTheProjectAsItWas) {
  host.set_unverified(std::get<0>(GetParam()));
  host.project().master().volume = 0.7;
  sim::Track& keys = track(1);
  keys.automation_mode = sim::kAutomationTouch;
  keys.volume_automation.envelope.add(0.0, 0.5);
  play();
  wait(200ms);
  const TouchStartState before = observe();
  ASSERT_FALSE(before.dirty);
  queue({.track_index = 1, .control = "gain", .value = kHalfStepsOfQuarter});
  cycle();
  const TouchStartState start = observe();
  ASSERT_TRUE(host.touch_polling().active()) << "the host asks about touch";
  queue({.track_index = 1, .control = "gain", .value = kHalfStepsOfHalf});
  cycle();
  std::get<1>(GetParam()).check(*this, before, start, observe());
}

INSTANTIATE_TEST_SUITE_P(
    Effects, TouchStartEffectTest,
    testing::Combine(
        testing::Values(sim::UnverifiedFacts::harder, sim::UnverifiedFacts::kinder),
        testing::Values(
            TouchStartRow{"moved_track_takes_the_consoles_values",
                          [](ConsoleEditsTest&, const TouchStartState&,
                             const TouchStartState& start, const TouchStartState& next) {
                            EXPECT_DOUBLE_EQ(start.moved, gain_of(kHalfStepsOfQuarter));
                            EXPECT_DOUBLE_EQ(next.moved, gain_of(kHalfStepsOfHalf));
                          }},
            TouchStartRow{"master_keeps_its_volume_bit_exactly",
                          [](ConsoleEditsTest& t, const TouchStartState& before,
                             const TouchStartState& start, const TouchStartState& next) {
                            EXPECT_EQ(std::bit_cast<std::uint64_t>(start.master),
                                      std::bit_cast<std::uint64_t>(before.master));
                            EXPECT_EQ(std::bit_cast<std::uint64_t>(next.master),
                                      std::bit_cast<std::uint64_t>(before.master));
                            EXPECT_TRUE(
                                t.host.project().master().volume_automation.envelope.empty());
                          }},
            TouchStartRow{"no_undo_point_while_the_move_goes_on",
                          [](ConsoleEditsTest&, const TouchStartState& before,
                             const TouchStartState& start, const TouchStartState& next) {
                            EXPECT_EQ(start.undo_points, before.undo_points);
                            EXPECT_EQ(next.undo_points, before.undo_points);
                          }},
            TouchStartRow{"a_clean_project_stays_clean",
                          [](ConsoleEditsTest&, const TouchStartState&,
                             const TouchStartState& start, const TouchStartState& next) {
                            EXPECT_FALSE(start.dirty);
                            EXPECT_FALSE(next.dirty);
                          }},
            // None named before, and no host function sets it: the trim track stays it, unless
            // the mixer setters name their own track (the kinder answer).
            TouchStartRow{"last_touched_becomes_the_trim_track",
                          [](ConsoleEditsTest& t, const TouchStartState& before,
                             const TouchStartState& start, const TouchStartState& next) {
                            EXPECT_EQ(before.last_touched, nullptr);
                            EXPECT_EQ(start.last_touched,
                                      t.host.unverified() == sim::UnverifiedFacts::harder
                                          ? t.host.project().master().handle()
                                          : t.track(1).handle());
                            EXPECT_EQ(next.last_touched, start.last_touched);
                          }},
            TouchStartRow{"started_once_not_again_on_the_next_tick",
                          [](ConsoleEditsTest&, const TouchStartState& before,
                             const TouchStartState& start, const TouchStartState& next) {
                            EXPECT_EQ(start.surface_calls - before.surface_calls, 2u);
                            EXPECT_EQ(next.surface_calls, start.surface_calls);
                          }})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == sim::UnverifiedFacts::harder ? "harder_"
                                                                                 : "kinder_") +
             std::get<1>(info.param).name;
    });

// The host asks before each of its runs, and two of the extension's ticks need not have a run
// between them: a move whose first value comes on such a tick, while the host still asks, starts
// nothing again (under either answer).
TEST_F(ConsoleEditsTest, AMoveOnATickWithoutAHostRunBeforeItStartsNoQuestionsAgain) {
  for (const sim::UnverifiedFacts facts :
       {sim::UnverifiedFacts::harder, sim::UnverifiedFacts::kinder}) {
    host.set_unverified(facts);
    sim::Track& keys = track(1);
    keys.automation_mode = sim::kAutomationTouch;
    keys.volume_automation.envelope.add(0.0, 0.5);
    play();
    move({.track_index = 1, .control = "gain"}, {kHalfStepsOfQuarter});
    wait(kPastQuietTime);
    ASSERT_FALSE(poller.has_open_gestures());
    const std::uint64_t master_before = host.calls().count("CSurf_OnVolumeChangeEx");
    now += 33ms;
    poller.poll_main_thread(now);  // no host run since the last tick
    queue({.track_index = 1, .control = "gain", .value = kHalfStepsOfHalf});
    now += 33ms;
    poller.poll_main_thread(now);  // nor before this one, which applies the value
    EXPECT_EQ(host.calls().count("CSurf_OnVolumeChangeEx"), master_before)
        << "the host still asks: no second start";
    wait(kPastQuietTime);
    host.run_command(sim::kCommandStop);
    cycle();
  }
}

// The host names a track last touched to the surfaces; a start made on that track, where it is in
// trim mode, names it again and changes nothing. A track named in another mode leaves the master
// to start with, as with none named. Under the kinder answer the move's own values then name the
// moved track, so the start's choice shows under the harder one.
TEST_F(ConsoleEditsTest, AStartNamesAgainTheTrackTheHostLastNamedTouchedWhereItIsInTrimMode) {
  struct Row {
    const char* name;
    double named_mode;  // the named track's automation mode
    bool named_stays;   // the start is made on it, so it stays last touched
  };
  const Row rows[] = {{"named track in trim mode", sim::kAutomationTrim, true},
                      {"named track in read mode", sim::kAutomationRead, false}};
  for (const sim::UnverifiedFacts facts :
       {sim::UnverifiedFacts::harder, sim::UnverifiedFacts::kinder}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) +
                   (facts == sim::UnverifiedFacts::harder ? ", harder" : ", kinder"));
      host.set_unverified(facts);
      sim::Track& keys = track(1);
      keys.automation_mode = sim::kAutomationTouch;
      keys.volume_automation.envelope.add(0.0, 0.5);
      sim::Track& bass = track(2);
      bass.automation_mode = row.named_mode;
      bass.volume = 0.3;
      // Another surface's edit while stopped: the host names the track last touched.
      ReaperApi api;
      api.resolve(&sim::SimulatedHost::get_func);
      api.CSurf_OnVolumeChangeEx(bass.handle(), bass.volume, false, false);
      api.CSurf_FlushUndo(true);
      ASSERT_EQ(host.surfaces().last_touched_track(), bass.handle());
      const double bass_volume = bass.volume;
      const double master_volume = host.project().master().volume;
      const std::size_t points = undo().size();
      play();
      move({.track_index = 1, .control = "gain"}, {kHalfStepsOfQuarter});
      EXPECT_TRUE(host.touch_polling().active()) << "the host asks about touch";
      const MediaTrack* const named_by_start =
          row.named_stays ? bass.handle() : host.project().master().handle();
      EXPECT_EQ(host.surfaces().last_touched_track(),
                facts == sim::UnverifiedFacts::harder ? named_by_start : keys.handle());
      EXPECT_EQ(std::bit_cast<std::uint64_t>(bass.volume),
                std::bit_cast<std::uint64_t>(bass_volume));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(host.project().master().volume),
                std::bit_cast<std::uint64_t>(master_volume));
      EXPECT_EQ(undo().size(), points) << "no point of the start's own";
      wait(kPastQuietTime);
      host.run_command(sim::kCommandStop);
      cycle();
    }
  }
}

TEST_F(ConsoleEditsTest, TheMasterFaderFollowsItsEnvelope) {
  sim::Track& master = host.project().master();
  master.automation_mode = sim::kAutomationRead;
  master.volume_automation.envelope.add(0.0, 0.25);
  play();
  wait(200ms);
  std::uint64_t revision = 0;
  EXPECT_EQ(poller.current_snapshot(revision).master_volume_half_steps, kHalfStepsOfQuarter);
  EXPECT_EQ(master.volume, 1.0) << "the stored value is only the trim";
}

// The host functions each edit path leaves the extension (the others are taken away).
const std::vector<const char*> kWithoutMixerSetters = {"SetTrackUIVolume", "SetTrackUIPan",
                                                       "SetTrackUIMute",   "SetTrackUISolo",
                                                       "SetTrackUIRecArm", "SetTrackUIPolarity"};
const std::vector<const char*> kWithoutAnySetters = {
    "SetTrackUIVolume",     "SetTrackUIPan",        "SetTrackUIMute",         "SetTrackUISolo",
    "SetTrackUIRecArm",     "SetTrackUIPolarity",   "CSurf_OnVolumeChangeEx", "CSurf_OnPanChangeEx",
    "CSurf_OnMuteChangeEx", "CSurf_OnSoloChangeEx", "CSurf_OnRecArmChangeEx"};

enum Path { ui_path, surface_path, raw_path };

// One console action, after a user's edit in the host, and what undo makes of it on each path.
struct UndoRow {
  const char* name;
  std::function<void(ConsoleEditsTest&)> action;
  std::array<std::size_t, 3> points;  // undo points the action made, by path
  // After "undo": the track's fader (half steps) or a check of what it restored, by path.
  std::function<void(ConsoleEditsTest&, Path)> restored;
};

class ConsoleUndoTest
    : public ConsoleEditsTest,
      public testing::WithParamInterface<std::tuple<Path, sim::UnverifiedFacts, UndoRow>> {
 protected:
  ConsoleUndoTest() {
    host.set_unverified(std::get<1>(GetParam()));
    const Path path = std::get<0>(GetParam());
    if (path == surface_path) {
      for (const char* name : kWithoutMixerSetters) host.remove_function(name);
    } else if (path == raw_path) {
      for (const char* name : kWithoutAnySetters) host.remove_function(name);
    }
    connect();
    track(0).fx.push_back({std::make_unique<sim::ReaComp>(), true, false, 1.0});
    track(0).fx.push_back({std::make_unique<sim::ReaEq>(), true, false, 1.0});
    cycle();
  }

 public:
  // A user's edit in the host, with the undo point the mouse makes.
  void user_edit(const std::string& line) {
    std::ostringstream out;
    std::ostringstream err;
    sim::HostConsole console(host, out, err);
    console.execute(line);
    EXPECT_EQ(err.str(), "");
  }
  sim::ReaComp& compressor() { return static_cast<sim::ReaComp&>(*track(0).fx[0].plugin); }
  sim::ReaEq& equalizer() { return static_cast<sim::ReaEq&>(*track(0).fx[1].plugin); }
};

TEST_P(ConsoleUndoTest, UndoTakesBackTheConsolesActionAndKeepsTheUsersOwn) {
  const Path path = std::get<0>(GetParam());
  const UndoRow& row = std::get<2>(GetParam());
  user_edit("set 4 pan 0.5");  // the user's previous action
  ASSERT_EQ(undo().size(), 1u);

  row.action(*this);
  wait(kPastQuietTime);
  ASSERT_FALSE(poller.has_open_gestures());
  const std::size_t made = undo().size() - 1;
  EXPECT_EQ(made, row.points[path]) << "undo points the console's action made";

  transport("undo");
  cycle();
  row.restored(*this, path);
  if (made > 0) {
    EXPECT_EQ(track(3).pan, 0.5) << "the user's previous action survives the console's undo";
  } else {
    EXPECT_EQ(track(3).pan, 0.0) << "nothing of the console's to undo: undo takes the user's";
  }
}

const Control kGain{.track_index = 1, .control = "gain"};

std::string undo_row_name(
    const testing::TestParamInfo<std::tuple<Path, sim::UnverifiedFacts, UndoRow>>& info) {
  const Path path = std::get<0>(info.param);
  const std::string name = path == ui_path ? "ui" : path == surface_path ? "surface" : "raw";
  const bool harder = std::get<1>(info.param) == sim::UnverifiedFacts::harder;
  return name + (harder ? "_harder_" : "_kinder_") + std::get<2>(info.param).name;
}

// The host commits a surface setter's point at its next cycle, so on that path a move is one
// point per cycle it spans, and undo takes back its last cycle only.
INSTANTIATE_TEST_SUITE_P(
    Actions, ConsoleUndoTest,
    testing::Combine(
        testing::Values(ui_path, surface_path, raw_path),
        testing::Values(sim::UnverifiedFacts::harder, sim::UnverifiedFacts::kinder),
        testing::Values(
            UndoRow{"one_move",
                    [](ConsoleEditsTest& t) {
                      t.move(kGain, {200, 210, 220});
                    },
                    {1, 3, 1},
                    [](ConsoleEditsTest& t, Path path) {
                      EXPECT_NEAR(t.track(1).volume, path == surface_path ? gain_of(210) : 1.0,
                                  path == surface_path ? kSurfaceVolumeTolerance : 0.0);
                    }},
            UndoRow{"two_moves_four_seconds_apart",
                    [](ConsoleEditsTest& t) {
                      t.move(kGain, {200, 210});
                      t.wait(4000ms);
                      t.move(kGain, {220, 230});
                    },
                    {2, 4, 2},
                    [](ConsoleEditsTest& t, Path path) {
                      EXPECT_NEAR(t.track(1).volume,
                                  path == surface_path ? gain_of(220) : gain_of(210),
                                  path == surface_path ? kSurfaceVolumeTolerance : 1e-15);
                    }},
            UndoRow{"one_switch",
                    [](ConsoleEditsTest& t) {
                      t.queue({.track_index = 1, .control = "mute", .value = 1});
                    },
                    {1, 1, 1},
                    [](ConsoleEditsTest& t, Path) { EXPECT_EQ(t.track(1).mute, 0.0); }},
            UndoRow{"a_switch_that_changes_nothing",
                    [](ConsoleEditsTest& t) {
                      t.queue({.track_index = 1, .control = "mute", .value = 0});
                      t.queue({.track_index = 1, .control = "solo", .value = 0});
                    },
                    {0, 0, 0},
                    [](ConsoleEditsTest& t, Path) { EXPECT_EQ(t.track(1).mute, 0.0); }},
            // Console 220, then the user pulls the fader to -30 dB 300 ms later: the move ends
            // where the user left it. The user's point holds the console's move before it.
            UndoRow{"a_host_edit_during_the_quiet_time",
                    [](ConsoleEditsTest& t) {
                      t.move(kGain, {220});
                      t.wait(300ms);
                      static_cast<ConsoleUndoTest&>(t).user_edit("set 2 volume_db -30");
                      t.wait(kPastQuietTime);
                      EXPECT_NEAR(t.track(1).volume, std::pow(10.0, -30.0 / 20.0), 1e-12)
                          << "the move's end kept the user's edit";
                    },
                    {1, 2, 1},
                    [](ConsoleEditsTest& t, Path path) {
                      EXPECT_NEAR(t.track(1).volume, path == surface_path ? gain_of(220) : 1.0,
                                  path == surface_path ? kSurfaceVolumeTolerance : 0.0);
                    }},
            UndoRow{"an_fx_move",
                    [](ConsoleEditsTest& t) {
                      t.move({.track_index = 0,
                              .control = "fx_param",
                              .fx_index = 0,
                              .fx_param_index = sim::ReaComp::kThreshold},
                             {100, 200, 300});
                    },
                    {1, 1, 1},
                    [](ConsoleEditsTest& t, Path) {
                      EXPECT_EQ(static_cast<ConsoleUndoTest&>(t).compressor().param_normalized(
                                    sim::ReaComp::kThreshold),
                                sim::ReaComp().param_normalized(sim::ReaComp::kThreshold));
                    }},
            UndoRow{"an_eq_switch",
                    [](ConsoleEditsTest& t) {
                      t.queue({.track_index = 0,
                               .control = "reaeq_enabled",
                               .fx_index = 1,
                               .eq_band_type = 2,
                               .eq_band_index = 1,
                               .eq_enabled = 0});
                      t.cycle();
                      EXPECT_FALSE(static_cast<ConsoleUndoTest&>(t).equalizer().band(1)->enabled);
                    },
                    {1, 1, 1},
                    [](ConsoleEditsTest& t, Path) {
                      EXPECT_TRUE(static_cast<ConsoleUndoTest&>(t).equalizer().band(1)->enabled);
                    }})),
    undo_row_name);

// What the extension hands the host on its way there: the final call of a move and the surface
// left out of announcements.
struct Spy {
  TrackPoller* poller = nullptr;
  SetTrackUIVolumeFn set_volume = nullptr;
  CSurf_SetSurfaceLevelFn tell_volume = nullptr;
  SetTrackSendUIVolFn send_volume = nullptr;
  TrackFX_EndParamEditFn end_fx_edit = nullptr;
  Undo_OnStateChangeEx2Fn undo_point = nullptr;
  std::vector<std::string> ends;                 // end-of-edit calls and undo points, in order
  std::vector<bool> touched_at_end;              // is_touched while `done` true is sent
  std::vector<IReaperControlSurface*> left_out;  // CSurf_SetSurfaceVolume's `ignore`
  std::vector<int> send_ends;                    // the send index of each isend 1
};
Spy spy;

double spied_set_volume(MediaTrack* track, double volume, bool relative, bool done, int flags) {
  if (done) spy.touched_at_end.push_back(spy.poller->is_touched(track, 0));
  return spy.set_volume(track, volume, relative, done, flags);
}
void spied_tell_volume(MediaTrack* track, double volume, IReaperControlSurface* ignore) {
  spy.left_out.push_back(ignore);
  spy.tell_volume(track, volume, ignore);
}
bool spied_send_volume(MediaTrack* track, int send, double volume, int isend) {
  if (isend == 1) spy.send_ends.push_back(send);
  return spy.send_volume(track, send, volume, isend);
}
bool spied_end_fx_edit(MediaTrack* track, int fx, int param) {
  spy.ends.push_back("end of FX edit");
  return spy.end_fx_edit(track, fx, param);
}
void spied_undo_point(ReaProject* project, const char* description, int which, int trackparm) {
  spy.ends.push_back("point " + std::to_string(which) + " " + std::to_string(trackparm));
  spy.undo_point(project, description, which, trackparm);
}

class SpiedEditsTest : public ConsoleEditsTest {
 protected:
  SpiedEditsTest() {
    spy = Spy{};
    spy.poller = &poller;
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    spy.set_volume = api.SetTrackUIVolume;
    spy.tell_volume = api.CSurf_SetSurfaceVolume;
    spy.send_volume = api.SetTrackSendUIVol;
    spy.end_fx_edit = api.TrackFX_EndParamEdit;
    spy.undo_point = api.Undo_OnStateChangeEx2;
    api.TrackFX_EndParamEdit = &spied_end_fx_edit;
    api.Undo_OnStateChangeEx2 = &spied_undo_point;
    api.SetTrackUIVolume = &spied_set_volume;
    api.CSurf_SetSurfaceVolume = &spied_tell_volume;
    api.SetTrackSendUIVol = &spied_send_volume;
    poller.set_api(api);
  }
};

TEST_F(SpiedEditsTest, AMovesEndIsMadeWhileTheMoveStillReportsTouched) {
  move(kGain, {200, 210});
  wait(kPastQuietTime);
  EXPECT_EQ(spy.touched_at_end, std::vector<bool>{true});
  EXPECT_FALSE(poller.is_touched(track(1).handle(), 0)) << "released once the end is made";
}

TEST_F(SpiedEditsTest, MovesEndWithTheHostsEndFirstThenAPointOfWhatTheyCanHaveChanged) {
  track(2).fx.push_back({std::make_unique<sim::ReaComp>(), true, false, 1.0});
  cycle();
  move({.track_index = 2,
        .control = "fx_param",
        .fx_index = 0,
        .fx_param_index = sim::ReaComp::kThreshold},
       {100, 200});
  wait(kPastQuietTime);
  // FX: that track's chain only. A fader: track configuration and envelopes.
  EXPECT_EQ(spy.ends, (std::vector<std::string>{"end of FX edit", "point 2 2"}));
  spy.ends.clear();
  move(kGain, {200});
  wait(kPastQuietTime);
  EXPECT_EQ(spy.ends, std::vector<std::string>{"point 33 -1"});
}

TEST_F(SpiedEditsTest, TheOtherSurfacesAreToldButNotTheExtensionsOwn) {
  move(kGain, {200, 210});
  wait(kPastQuietTime);
  ASSERT_FALSE(spy.left_out.empty());
  for (IReaperControlSurface* ignore : spy.left_out) EXPECT_EQ(ignore, surface.instance());
}

TEST_F(SpiedEditsTest, ASendMoveEndsOnItsSendWhenSendsChangeMeanwhile) {
  track(0).sends.push_back({&track(2), 0.5, 0.0, false, 0});
  track(0).hardware_outputs.push_back({});
  cycle();
  move({.track_index = 0, .control = "send_gain", .send_index = 0}, {200, 210});
  // The user adds a send before it: the moved send is the second one now.
  track(0).sends.insert(track(0).sends.begin(), {&track(3), 0.5, 0.0, false, 0});
  wait(kPastQuietTime);
  EXPECT_EQ(spy.send_ends, std::vector<int>{2}) << "one hardware output, then send 1";
}

TEST_F(SpiedEditsTest, ASendMoveEndsOnItsSendAmongSendsToTheSameTrack) {
  track(0).sends.push_back({&track(2), 0.5, 0.0, false, 0});
  track(0).sends.push_back({&track(2), 0.5, 0.0, false, 0});
  track(0).hardware_outputs.push_back({});
  cycle();
  move({.track_index = 0, .control = "send_gain", .send_index = 1}, {200, 210});
  wait(kPastQuietTime);
  EXPECT_EQ(spy.send_ends, std::vector<int>{2}) << "one hardware output, then send 1";
  EXPECT_EQ(track(0).sends[0].volume, 0.5) << "the first send to the same track stays";
}

TEST_F(ConsoleEditsTest, AHandRestingOnAFaderKeepsTouchHoldingForThreeSeconds) {
  sim::Track& kick = track(0);
  kick.volume = 0.5;
  kick.automation_mode = sim::kAutomationTouch;
  kick.volume_automation.envelope.add(0.0, 0.5);
  play();
  move({.track_index = 0, .control = "gain"}, {kHalfStepsOfQuarter, kHalfStepsOfQuarter});
  wait(2500ms);  // still, as a resting hand is
  EXPECT_EQ(fader(0), kHalfStepsOfQuarter) << "the envelope did not take the fader back";
  EXPECT_TRUE(poller.is_touched(kick.handle(), 0));
  wait(1000ms);
  EXPECT_FALSE(poller.is_touched(kick.handle(), 0));
}

TEST_F(ConsoleEditsTest, TracksThatFollowAHeldFaderAreTouchedToo) {
  track(0).selected = 1.0;
  track(2).selected = 1.0;
  move({.track_index = 0, .control = "gain"}, {200});
  EXPECT_TRUE(poller.is_touched(track(2).handle(), 0)) << "it follows by selection ganging";
  EXPECT_FALSE(poller.is_touched(track(1).handle(), 0)) << "not selected: it does not follow";
  EXPECT_FALSE(poller.is_touched(track(2).handle(), 1)) << "the pan is not held";
  wait(kPastQuietTime);
  EXPECT_FALSE(poller.is_touched(track(2).handle(), 0));
}

// Which other track the host asks about is answered touched: only one the move's host call
// actually took along, never one that merely could follow.
struct FollowerRow {
  const char* name;
  std::function<void(ConsoleEditsTest&)> before_move;
  std::function<void(ConsoleEditsTest&)> during_hold;  // after the move's last value
  bool follows;
};

void PrintTo(const FollowerRow& row, std::ostream* out) { *out << row.name; }

class FollowerTouchTest : public ConsoleEditsTest,
                          public testing::WithParamInterface<FollowerRow> {};

TEST_P(FollowerTouchTest, TouchedOnlyWhereTheHostMovedIt) {
  const FollowerRow& row = GetParam();
  constexpr int kMoved = 0;
  constexpr int kOther = 2;
  track(kOther).volume = 0.5;
  if (row.before_move) row.before_move(*this);
  move({.track_index = kMoved, .control = "gain"}, {200});
  if (row.during_hold) row.during_hold(*this);
  cycle();
  EXPECT_EQ(track(kOther).volume != 0.5, row.follows) << "the host's own following";
  EXPECT_EQ(poller.is_touched(track(kOther).handle(), 0), row.follows);
  EXPECT_TRUE(poller.is_touched(track(kMoved).handle(), 0));
  EXPECT_FALSE(poller.is_touched(track(kOther).handle(), 1)) << "the pan is not held";
  wait(kPastQuietTime);
  EXPECT_FALSE(poller.is_touched(track(kOther).handle(), 0));
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleEdits, FollowerTouchTest,
    testing::Values(FollowerRow{"SelectedWithTheMovedTrack",
                                [](ConsoleEditsTest& t) {
                                  t.track(0).selected = 1.0;
                                  t.track(2).selected = 1.0;
                                },
                                {},
                                true},
                    FollowerRow{"SelectedWhileTheMovedTrackIsNot",
                                [](ConsoleEditsTest& t) { t.track(2).selected = 1.0; },
                                {},
                                false},
                    FollowerRow{"SelectedDuringTheHold",
                                [](ConsoleEditsTest& t) { t.track(0).selected = 1.0; },
                                [](ConsoleEditsTest& t) { t.track(2).selected = 1.0; }, false},
                    FollowerRow{"InTheMovedTracksVolumeGroup",
                                [](ConsoleEditsTest& t) {
                                  t.host.project().groups.push_back(sim::TrackGroup{
                                      "Drums", {&t.track(0), &t.track(2)}, {}, {}, {}});
                                },
                                {},
                                true},
                    FollowerRow{"InTheGroupWithGroupingOff",
                                [](ConsoleEditsTest& t) {
                                  t.host.project().groups.push_back(sim::TrackGroup{
                                      "Drums", {&t.track(0), &t.track(2)}, {}, {}, {}});
                                  t.host.project().grouping_enabled = false;
                                },
                                {},
                                false}),
    [](const testing::TestParamInfo<FollowerRow>& info) { return std::string(info.param.name); });

TEST_F(ConsoleEditsTest, TracksInTheMovedTracksGroupAreTouchedToo) {
  // Two guitars grouped for volume, as the demo's "Rhythm Guitars"; the bass is in no group.
  host.project().groups.push_back(
      sim::TrackGroup{"Rhythm Guitars", {&track(1), &track(3)}, {}, {&track(1), &track(3)}, {}});
  move({.track_index = 1, .control = "gain"}, {200});
  EXPECT_TRUE(poller.is_touched(track(3).handle(), 0)) << "it follows through the group";
  EXPECT_FALSE(poller.is_touched(track(2).handle(), 0)) << "in no group: it does not follow";
  EXPECT_FALSE(poller.is_touched(track(3).handle(), 1)) << "the pan is neither held nor grouped";
  wait(kPastQuietTime);
  EXPECT_FALSE(poller.is_touched(track(3).handle(), 0));

  // A pan move: the guitars are not grouped for pan.
  move({.track_index = 1, .control = "pan"}, {10});
  EXPECT_FALSE(poller.is_touched(track(3).handle(), 1));
  wait(kPastQuietTime);

  // Stored values alone: no group follows them.
  for (const char* name : kWithoutAnySetters) host.remove_function(name);
  connect();
  move({.track_index = 1, .control = "gain"}, {190});
  EXPECT_TRUE(poller.is_touched(track(1).handle(), 0));
  EXPECT_FALSE(poller.is_touched(track(3).handle(), 0)) << "a raw write leads no group";
  wait(kPastQuietTime);

  // A host that cannot tell the groups: only the moved track is touched, as before.
  for (const char* name : kWithoutAnySetters) host.restore_function(name);
  host.remove_function("GetSetTrackGroupMembership");
  connect();
  move({.track_index = 1, .control = "gain"}, {210});
  EXPECT_TRUE(poller.is_touched(track(1).handle(), 0));
  EXPECT_FALSE(poller.is_touched(track(3).handle(), 0));
}

TEST_F(ConsoleEditsTest, NoSurfacePointIsLeftHeldWhenTheUserSwitchesProjects) {
  for (const char* name : kWithoutMixerSetters) host.remove_function(name);
  connect();
  host.add_project(std::make_unique<sim::Project>());
  move({.track_index = 3, .control = "gain"}, {200});
  host.project().remove_track(3);
  // The host crashes (and ends this test program) when a project is switched with a point held.
  ASSERT_TRUE(host.switch_project(1));
  cycle();
  EXPECT_FALSE(poller.has_open_gestures());
}

}  // namespace
}  // namespace tallywick
