/*
 * Runs a TrackPoller against a simulated host and checks the snapshots, revisions and project
 * generations that it publishes. A test changes the simulated project, moves a hand-driven clock
 * with a tick and then reads back a copy of the published state, so a change shows up only after a
 * tick that got through the time gate or was forced. The revision is the main evidence: it must
 * rise by one for a visible change and stay put otherwise. The host function table has to be
 * resolved and handed over before the first tick, because a poller without a valid table publishes
 * nothing.
 */
#include "mixer/track_poller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "sim/project_file.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// The process-wide poller lives in static storage and is used before any constructor of the
// module runs; this must keep compiling.
TALLYWICK_MUTEX_CONSTINIT TrackPoller g_constant_initialised_poller;

// Works on the shared static poller, so it must not give it a host table: anything published here
// would stay in that object for the rest of the process.
TEST(TrackPollerStaticTest, ConstantInitialisedPollerStartsEmpty) {
  // Starts at 99 so that the 0 expected below proves the call writes the out parameter even when
  // there is nothing published yet.
  std::uint64_t revision = 99;
  const MixerSnapshot snapshot = g_constant_initialised_poller.current_snapshot(revision);
  EXPECT_EQ(revision, 0u);
  EXPECT_TRUE(snapshot.sections.empty());
  // 240 half steps is a gain of 1.0, so an empty snapshot shows the master at unity and not at
  // silence.
  EXPECT_EQ(snapshot.master_volume_half_steps, 240);
  EXPECT_FALSE(g_constant_initialised_poller.has_snapshot());
  EXPECT_EQ(g_constant_initialised_poller.project_generation(), 0u);
  // Without a host table a tick does nothing.
  g_constant_initialised_poller.poll_main_thread();
  EXPECT_FALSE(g_constant_initialised_poller.has_snapshot());
}

// Joins one simulated host, one poller and a clock that moves only when a test says so. Real time
// plays no part, which lets the tests hit a time limit to the exact millisecond.
class TrackPollerTest : public ::testing::Test {
 protected:
  TrackPollerTest() { connect(); }

  // Resolves the host table again, e.g. after a function was taken away.
  void connect() {
    // Tests that remove a host function call this again before their next tick, so that the poller
    // works from a table resolved without that function.
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
  }

  sim::Project& project() { return host.project(); }

  // Flags are doubles, as the host reports them: 1.0 shows the track in the mixer and 0.0 hides
  // it. The returned reference lets a test set further values before the tick or change them
  // between ticks.
  sim::Track& add_track(const std::string& name, bool visible = true) {
    sim::Track& track = project().add_track(name);
    track.show_in_mixer = visible ? 1.0 : 0.0;
    return track;
  }

  // A tick far enough after the previous one to pass the 25 ms gate.
  void tick() { tick_after(30ms); }
  // Moves the clock first and then polls, so after the call `now` is the time of the latest tick.
  // Deadlines written as now + 500ms therefore count from that tick.
  void tick_after(std::chrono::milliseconds step) {
    now += step;
    poller.poll_main_thread(now);
  }

  MixerSnapshot published() {
    std::uint64_t revision = 0;
    return poller.current_snapshot(revision);
  }
  // Returns a copy of the first section's channels, so a test can keep it across later ticks.
  // Before anything is published there is no section, and the result is an empty list instead of
  // an access to front() of an empty vector.
  std::vector<ChannelSlot> channels() {
    MixerSnapshot snapshot = published();
    return snapshot.sections.empty() ? std::vector<ChannelSlot>{}
                                     : snapshot.sections.front().channels;
  }

  sim::SimulatedHost host;
  TrackPoller poller;
  // Starts well away from zero, so the first tick is not close to the clock's epoch.
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

// Sets nearly every field to something other than its usual value, so a field that is not read, or
// is read from the wrong place, shows up as a mismatch.
TEST_F(TrackPollerTest, FirstCycleReadsVisibleTracksAndMaster) {
  sim::Track& kick = add_track("Kick");
  kick.volume = 0.5;
  kick.pan = -0.25;
  kick.mute = 1.0;
  // A value other than 1.0 must still read as soloed, so the flag cannot be tested by comparing it
  // with 1.0.
  kick.solo = 2.0;
  kick.automation_mode = 4.0;
  kick.phase = 1.0;
  kick.record_arm = 1.0;
  kick.main_send = 0.0;
  kick.set_custom_color(0xD0, 0x40, 0x30);
  add_track("Hidden", false);
  // The empty name makes the expected name below come from the track's number in the project.
  sim::Track& bass = add_track("");
  bass.volume = 2.0;
  bass.automation_mode = 5.0;
  project().master().volume = 0.5;
  project().master().mute = 1.0;
  project().play_state = sim::kPlayStatePlaying | sim::kPlayStateRecording;

  EXPECT_FALSE(poller.has_snapshot());
  tick();
  EXPECT_TRUE(poller.has_snapshot());
  EXPECT_EQ(poller.revision(), 1u);
  EXPECT_EQ(poller.project_generation(), 1u);

  std::uint64_t revision = 0;
  const MixerSnapshot snapshot = poller.current_snapshot(revision);
  EXPECT_EQ(revision, 1u);
  // The snapshot's own revision field stays 0. The number belonging to the copy comes through the
  // out parameter, so callers must take it from there.
  EXPECT_EQ(snapshot.revision, 0u);
  EXPECT_EQ(snapshot.session_id, "live");
  EXPECT_EQ(snapshot.project_generation, 1u);
  EXPECT_TRUE(snapshot.transport.playing);
  EXPECT_FALSE(snapshot.transport.paused);
  EXPECT_TRUE(snapshot.transport.recording);
  // A gain of 0.5 is 20 * log10(0.5) = -6.02 dB, about 12 half-dB steps below the 240 of unity
  // gain, which gives 228.
  EXPECT_EQ(snapshot.master_volume_half_steps, 228);
  EXPECT_TRUE(snapshot.master_muted);
  EXPECT_FALSE(snapshot.master_selected);

  ASSERT_EQ(snapshot.sections.size(), 1u);
  const BankSectionState& section = snapshot.sections[0];
  // Section and channel numbers count from 1, while track_index counts from 0 as the host does.
  EXPECT_EQ(section.section, 1);
  EXPECT_EQ(section.channel_count, 2);
  ASSERT_EQ(section.channels.size(), 2u);

  const ChannelSlot& first = section.channels[0];
  EXPECT_EQ(first.channel, 1);
  EXPECT_EQ(first.track_index, 0);
  EXPECT_EQ(first.track_number, 1);
  EXPECT_TRUE(first.assigned);
  EXPECT_EQ(first.name, "Kick");
  EXPECT_EQ(first.volume_half_steps, 228);
  EXPECT_EQ(first.volume_percent, 50);
  EXPECT_EQ(first.pan_percent, -25);
  EXPECT_TRUE(first.muted);
  EXPECT_TRUE(first.soloed);
  EXPECT_FALSE(first.selected);
  EXPECT_EQ(first.automation_mode, 4);
  EXPECT_EQ(first.automation_label, "LATCH");
  EXPECT_TRUE(first.inverted);
  EXPECT_TRUE(first.record_enabled);
  EXPECT_TRUE(first.color_set);
  EXPECT_EQ(first.color_rgb, 0xD04030u);
  EXPECT_FALSE(first.main_send_enabled);

  const ChannelSlot& second = section.channels[1];
  EXPECT_EQ(second.channel, 2);
  EXPECT_EQ(second.track_index, 2) << "the hidden track is skipped";
  // Number and name follow the position in the project, not in the mixer: index 2 gives number 3
  // and "Track 3", although this is the second slot.
  EXPECT_EQ(second.track_number, 3);
  EXPECT_EQ(second.name, "Track 3");
  // A gain of 2.0 is +6.02 dB, so 240 + 12 = 252.
  EXPECT_EQ(second.volume_half_steps, 252);
  EXPECT_EQ(second.volume_percent, 200) << "not clamped";
  // Mode 4 above has the label LATCH. Mode 5 has no label of its own and falls back to UNKNOWN.
  EXPECT_EQ(second.automation_label, "UNKNOWN");
  EXPECT_FALSE(second.color_set);
  EXPECT_EQ(second.color_rgb, 0u);
  EXPECT_TRUE(second.main_send_enabled);
}

// No visible track is a valid result and still counts as a first publication. Readers get one
// section with no channels, which differs from the empty section list seen before the first cycle.
TEST_F(TrackPollerTest, AllTracksHiddenPublishesAnEmptySection) {
  add_track("A", false);
  add_track("B", false);
  tick();
  const MixerSnapshot snapshot = published();
  ASSERT_EQ(snapshot.sections.size(), 1u);
  EXPECT_EQ(snapshot.sections[0].channel_count, 0);
  EXPECT_TRUE(snapshot.sections[0].channels.empty());
  EXPECT_TRUE(poller.has_snapshot());
  EXPECT_EQ(poller.revision(), 1u);
}

TEST(TrackPollerStressTest, TwoHundredVisibleTracksFill128SlotsInHostOrder) {
  sim::SimulatedHost host(sim::make_stress_project(200));
  ASSERT_EQ(host.project().track_count(), 200);
  // Hiding one track near the front shifts the later slots by one, so a slot number mistaken for a
  // track index is noticed.
  host.project().track(3)->show_in_mixer = 0.0;
  ReaperApi api;
  api.resolve(&sim::SimulatedHost::get_func);
  TrackPoller poller;
  poller.set_api(api);
  poller.poll_main_thread(TrackPoller::TimePoint{std::chrono::hours(1)});

  std::uint64_t revision = 0;
  const MixerSnapshot snapshot = poller.current_snapshot(revision);
  ASSERT_EQ(snapshot.sections.size(), 1u);
  EXPECT_EQ(snapshot.sections[0].channel_count, 128);
  ASSERT_EQ(snapshot.sections[0].channels.size(), 128u);
  for (std::size_t k = 0; k < 128; ++k) {
    const ChannelSlot& slot = snapshot.sections[0].channels[k];
    // Slots 0 to 2 hold tracks 0 to 2. From slot 3 on the index is one higher, so slot 3 holds
    // track 4 and the last slot, 127, holds track 128. The tracks after that find no room.
    const auto expected_index = static_cast<std::int32_t>(k < 3 ? k : k + 1);
    ASSERT_EQ(slot.track_index, expected_index) << "slot " << k;
    EXPECT_EQ(slot.channel, static_cast<std::int32_t>(k + 1));
    EXPECT_EQ(slot.name, host.project().track(expected_index)->display_name());
  }
}

// Selection goes to one strip: the first track in host order that is both selected and visible.
// Sends follow that choice, so a second selected track shows neither the flag nor its sends.
TEST_F(TrackPollerTest, OnlyTheFirstVisibleSelectedTrackIsSelected) {
  sim::Track& hidden = add_track("Hidden selected", false);
  hidden.selected = 1.0;
  add_track("Plain");
  sim::Track& first = add_track("First selected");
  first.selected = 1.0;
  sim::Track& second = add_track("Second selected");
  second.selected = 1.0;
  sim::Track& reverb = add_track("Reverb");
  first.sends.push_back({&reverb});
  second.sends.push_back({&reverb});
  project().master().selected = 1.0;

  tick();
  const MixerSnapshot snapshot = published();
  EXPECT_TRUE(snapshot.master_selected) << "the master can be selected at the same time";
  const std::vector<ChannelSlot>& slots = snapshot.sections.at(0).channels;
  // The hidden track takes no slot, so slot 1 is "First selected" with track index 2.
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_FALSE(slots[0].selected);
  EXPECT_TRUE(slots[1].selected);
  EXPECT_EQ(slots[1].track_index, 2);
  EXPECT_EQ(slots[1].sends.size(), 1u);
  EXPECT_FALSE(slots[2].selected);
  EXPECT_TRUE(slots[2].sends.empty()) << "sends are read for the selected track only";
  EXPECT_FALSE(slots[3].selected);
}

// Covers both sides of not-a-number: a flag with that value counts as on, while a level or a mode
// falls back to 0. A comparison such as value > 0 would be false for it and would switch the flags
// off.
TEST_F(TrackPollerTest, NotANumberFlagsCountAsSet) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  add_track("A");
  sim::Track& b = add_track("B");
  b.selected = nan;
  b.mute = nan;
  b.volume = nan;
  b.automation_mode = nan;
  sim::Track& c = add_track("C");
  c.show_in_mixer = nan;
  tick();
  const std::vector<ChannelSlot> slots = channels();
  ASSERT_EQ(slots.size(), 3u) << "a not-a-number B_SHOWINMIXER shows the track";
  EXPECT_FALSE(slots[0].selected);
  EXPECT_TRUE(slots[1].selected);
  EXPECT_TRUE(slots[1].muted);
  EXPECT_EQ(slots[1].volume_half_steps, 0);
  EXPECT_EQ(slots[1].volume_percent, 0);
  EXPECT_EQ(slots[1].automation_mode, 0);
}

// Checks that a revision stands for a visible difference and not for a completed cycle. Consumers
// can then skip work whenever the number is unchanged.
TEST_F(TrackPollerTest, UnchangedPollsKeepTheRevision) {
  sim::Track& track = add_track("A");
  tick();
  tick();
  tick();
  EXPECT_EQ(poller.revision(), 1u);

  // The rows run in order on the same project and build on one another: "hidden track" hides index
  // 1, which exists only because "new track" added it just before.
  const struct {
    const char* what;
    void (*change)(sim::SimulatedHost&);
  } changes[] = {
      {"fader", [](sim::SimulatedHost& h) { h.project().track(0)->volume = 0.25; }},
      {"name", [](sim::SimulatedHost& h) { h.project().track(0)->name = "Renamed"; }},
      {"play state", [](sim::SimulatedHost& h) { h.project().play_state = sim::kPlayStatePaused; }},
      {"master mute", [](sim::SimulatedHost& h) { h.project().master().mute = 1.0; }},
      {"new track", [](sim::SimulatedHost& h) { h.project().add_track("B"); }},
      {"hidden track", [](sim::SimulatedHost& h) { h.project().track(1)->show_in_mixer = 0.0; }},
  };
  std::uint64_t expected = 1;
  for (const auto& row : changes) {
    row.change(host);
    tick();
    // Raises the expectation once for the change. The second tick below must leave it alone, or a
    // difference would be published repeatedly.
    EXPECT_EQ(poller.revision(), ++expected) << row.what;
    tick();
    EXPECT_EQ(poller.revision(), expected) << row.what << " polled again";
  }
  // A fader move too small to show on either scale is no change.
  track.volume = 0.2501;
  // The fader went from 0.25 to 0.2501. Both round to 216 half steps and 25 percent, so the new
  // snapshot equals the old one.
  tick();
  EXPECT_EQ(poller.revision(), expected);
}

// The gate measures from the last cycle that ran, not from the last tick. Ticks that are turned
// away must not push the next cycle further back.
TEST_F(TrackPollerTest, TheGateLetsOneCyclePer25Milliseconds) {
  sim::Track& track = add_track("A");
  tick();
  ASSERT_EQ(poller.revision(), 1u);
  track.volume = 0.5;

  // Clears the call counts left by the first cycle, so that the zero expected below speaks for the
  // gated ticks alone.
  host.calls().reset();
  tick_after(10ms);
  tick_after(14ms);  // 24 ms after the cycle
  EXPECT_EQ(poller.revision(), 1u);
  EXPECT_EQ(host.calls().count("GetTrack"), 0u) << "a gated tick reads no tracks";

  tick_after(1ms);  // exactly 25 ms
  EXPECT_EQ(poller.revision(), 2u);

  track.volume = 0.25;
  // The 25 ms start again at the cycle that has just run: 24 ms is too early and one more
  // millisecond is enough.
  tick_after(24ms);
  EXPECT_EQ(poller.revision(), 2u);
  tick_after(1ms);
  EXPECT_EQ(poller.revision(), 3u);
}

// Switching FX polling on makes the next tick a full cycle, so the pending fader move is published
// 1 ms after the previous cycle. It is a one-time effect, as the following ticks show.
TEST_F(TrackPollerTest, EnablingFxPollingForcesACycleThroughTheGate) {
  sim::Track& track = add_track("A");
  tick();
  track.volume = 0.5;
  poller.set_fx_polling_enabled(true);
  tick_after(1ms);
  EXPECT_EQ(poller.revision(), 2u) << "the first tick after enabling is an FX cycle";

  track.volume = 0.25;
  tick_after(1ms);
  EXPECT_EQ(poller.revision(), 2u) << "FX not due again before 100 ms, poll gated";
  poller.set_fx_polling_enabled(false);
  tick_after(1ms);
  EXPECT_EQ(poller.revision(), 2u) << "disabling does not force a cycle";
}

// A project is told apart by being switched to, not by its content. Both projects hold the same
// single selected track, so the generation is the one value that can make the second snapshot
// differ.
TEST_F(TrackPollerTest, ProjectSwitchBumpsGenerationAndDropsSuppressions) {
  add_track("A").selected = 1.0;
  tick();
  EXPECT_EQ(poller.project_generation(), 1u);
  EXPECT_EQ(poller.revision(), 1u);

  TrackPoller::PendingControl control;
  control.track_index = 0;
  control.control = "send_gain";
  control.send_index = 0;
  // The deadline is 500 ms away and the next tick comes after 1 ms, so the entry cannot have
  // expired. If it is gone by then, the switch removed it, which is needed because index 0 now
  // means a track of another project.
  poller.suppress_control_echo(control, now + 500ms);
  ASSERT_TRUE(poller.is_control_suppressed(0, "send_gain", 0, -1, -1, false, now));

  // An identical second project: only the generation tells the snapshots apart.
  auto other = std::make_unique<sim::Project>();
  other->add_track("A").selected = 1.0;
  const int other_index = host.add_project(std::move(other));
  ASSERT_TRUE(host.switch_project(other_index));

  tick_after(1ms);  // inside the 25 ms gate: the switch forces a cycle
  EXPECT_EQ(poller.project_generation(), 2u);
  EXPECT_EQ(poller.revision(), 2u);
  EXPECT_EQ(published().project_generation, 2u);
  EXPECT_FALSE(poller.is_control_suppressed(0, "send_gain", 0, -1, -1, false, now));

  tick();
  EXPECT_EQ(poller.project_generation(), 2u) << "no switch, no new generation";
  EXPECT_EQ(poller.revision(), 2u);

  // Going back to the first project gives generation 3, not 1 again. The number counts switches
  // and does not identify a project.
  ASSERT_TRUE(host.switch_project(0));
  tick();
  EXPECT_EQ(poller.project_generation(), 3u);
  EXPECT_EQ(published().project_generation, 3u);
}

class TrackPollerSendsTest : public TrackPollerTest {
 protected:
  TrackPollerSendsTest() {
    sim::Track& vocal = add_track("Vocal");
    vocal.selected = 1.0;
    sim::Track& reverb = add_track("Reverb");
    reverb.set_custom_color(0x20, 0x40, 0x80);
    sim::Track& delay = add_track("Delay");
    sim::Track& bus = add_track("Bus");
    vocal.hardware_outputs.push_back({"Out 1 / Out 2", 2.0, 1.0, true});
    vocal.hardware_outputs.push_back({"Out 3 / Out 4", 2.0, 1.0, true});
    vocal.sends.push_back({&reverb, 0.5, -0.5, false});
    vocal.sends.push_back({&delay, 1.0, 0.25, true});
    vocal.sends.push_back({&bus, 0.25, 0.0, false});
  }
};

// Send indexes in the snapshot start at 0 after the hardware outputs. Using the plain index for a
// host call would return an output's data, and taking the wrong count would drop sends from the
// end.
TEST_F(TrackPollerSendsTest, SendsAreReadPastTheHardwareOutputs) {
  tick();
  const std::vector<ChannelSlot> slots = channels();
  ASSERT_EQ(slots.size(), 4u);
  const std::vector<SendState>& sends = slots[0].sends;
  ASSERT_EQ(sends.size(), 3u) << "the last send must not be lost";

  // Gains 0.5, 1.0 and 0.25 become 228, 240 and 216 half steps. The last value set for a send is
  // its mute, so Delay with true is expected to be inactive. The color is that of the receiving
  // track.
  const struct {
    const char* name;
    std::int32_t half_steps;
    std::int32_t pan;
    bool active;
    bool color_set;
    std::uint32_t color;
  } expected[] = {
      {"Reverb", 228, -50, true, true, 0x204080},
      {"Delay", 240, 25, false, false, 0},
      {"Bus", 216, 0, true, false, 0},
  };
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(sends[j].index, static_cast<std::int32_t>(j));
    EXPECT_EQ(sends[j].name, expected[j].name) << j;
    EXPECT_EQ(sends[j].volume_half_steps, expected[j].half_steps) << j;
    EXPECT_EQ(sends[j].pan_percent, expected[j].pan) << j;
    EXPECT_EQ(sends[j].active, expected[j].active) << j;
    EXPECT_EQ(sends[j].color_set, expected[j].color_set) << j;
    EXPECT_EQ(sends[j].color_rgb, expected[j].color) << j;
    EXPECT_FALSE(sends[j].no_new_value);
  }
}

// Fills the list up to 20 sends on the selected track. The first 16 are kept, so the last index is
// 15.
TEST_F(TrackPollerSendsTest, AtMostSixteenSendsAreRead) {
  sim::Track& vocal = *project().track(0);
  while (vocal.sends.size() < 20) vocal.sends.push_back({project().track(3)});
  tick();
  ASSERT_EQ(channels()[0].sends.size(), 16u);
  EXPECT_EQ(channels()[0].sends[15].index, 15);
}

// Follows one suppression from being set to being removed. Its no_new_value mark travels with a
// snapshot that is published for another reason, but is left out when deciding whether something
// changed.
TEST_F(TrackPollerSendsTest, ASuppressionAloneKeepsTheRevision) {
  tick();
  ASSERT_EQ(poller.revision(), 1u);

  TrackPoller::PendingControl control;
  control.track_index = 0;
  control.control = "send_pan";
  control.send_index = 1;
  poller.suppress_control_echo(control, now + 500ms);
  tick();
  EXPECT_EQ(poller.revision(), 1u) << "no_new_value alone is no news";

  // Published together with a real change, the flag marks exactly that send.
  project().track(0)->volume = 0.5;
  tick();
  EXPECT_EQ(poller.revision(), 2u);
  std::vector<ChannelSlot> slots = channels();
  EXPECT_FALSE(slots[0].sends[0].no_new_value);
  EXPECT_TRUE(slots[0].sends[1].no_new_value);
  EXPECT_FALSE(slots[0].sends[2].no_new_value);

  // Re-suppressing extends the deadline instead of adding an entry.
  poller.suppress_control_echo(control, now + 500ms);
  // The first deadline lay 500 ms after the first tick. This tick is 30 + 30 + 499 = 559 ms after
  // it, so the control is still suppressed only because the second call moved the deadline.
  tick_after(499ms);
  EXPECT_TRUE(poller.is_control_suppressed(0, "send_pan", 1, -1, -1, false, now));
  tick_after(1ms);  // deadline reached: expired by this tick
  // Asks about a moment before the deadline and still gets false. The tick must therefore have
  // removed the entry, since comparing times alone would answer true.
  EXPECT_FALSE(poller.is_control_suppressed(0, "send_pan", 1, -1, -1, false, now - 1ms));
  EXPECT_EQ(poller.revision(), 2u);
}

// Suppression is looked up by the full set of values: track, control name, send, FX, parameter and
// the dB flag. A control name that is not accepted leaves no entry behind, and sharing the "fx_"
// beginning with an accepted one is not enough.
TEST_F(TrackPollerSendsTest, OnlySendAndFxControlsAreSuppressed) {
  TrackPoller::PendingControl control;
  control.track_index = 0;
  for (const char* name : {"gain", "fx_enabled", "reaeq_type", "mute"}) {
    control.control = name;
    poller.suppress_control_echo(control, now + 500ms);
    EXPECT_FALSE(poller.is_control_suppressed(0, name, -1, -1, -1, false, now)) << name;
  }
  control.control = "fx_param";
  control.fx_index = 2;
  control.fx_param_index = 5;
  control.is_db = true;
  poller.suppress_control_echo(control, now + 500ms);
  EXPECT_TRUE(poller.is_control_suppressed(0, "fx_param", -1, 2, 5, true, now));
  // The same parameter with the dB flag off is a different control, so it is not held back.
  EXPECT_FALSE(poller.is_control_suppressed(0, "fx_param", -1, 2, 5, false, now));
  // The deadline itself is already outside: the suppression holds up to, but not including, now +
  // 500ms.
  EXPECT_FALSE(poller.is_control_suppressed(0, "fx_param", -1, 2, 5, true, now + 500ms));
}

// Replaces GetTrackName in the table to act out two kinds of bad answer. The hidden track in front
// makes slot position and track number differ, which shows where a placeholder name comes from.
TEST_F(TrackPollerTest, TrackNamesTheHostCannotGiveProperly) {
  add_track("Hidden", false);
  add_track("A");
  add_track("B");
  ReaperApi api;
  api.resolve(&sim::SimulatedHost::get_func);

  // A host that fills the whole buffer without a terminator: read no further than the buffer.
  api.GetTrackName = [](MediaTrack*, char* buffer, int size) {
    std::memset(buffer, 'x', static_cast<std::size_t>(size));
    return true;
  };
  poller.set_api(api);
  tick();
  EXPECT_EQ(channels().at(0).name, std::string(64, 'x'));

  // A failed call keeps the placeholder name of the slot's position.
  api.GetTrackName = [](MediaTrack*, char*, int) { return false; };
  poller.set_api(api);
  tick();
  const std::vector<ChannelSlot> slots = channels();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].name, "Base Drum");
  // The track has index 2, and its number would give "Track 3". The placeholder counts slots, so
  // the second slot reads "Track 2".
  EXPECT_EQ(slots[1].name, "Track 2");
  EXPECT_EQ(slots[1].track_index, 2);
}

// Separates optional host functions from required ones. Without an optional one the poller falls
// back and still publishes; without a required one it stops polling.
TEST_F(TrackPollerTest, MissingHostFunctions) {
  add_track("A").volume = 0.5;
  project().play_state = sim::kPlayStatePlaying;

  host.remove_function("GetPlayStateEx");
  host.remove_function("GetTrackUIVolPan");
  connect();
  tick();
  ASSERT_TRUE(poller.has_snapshot());
  EXPECT_FALSE(published().transport.playing) << "no play state without GetPlayStateEx";
  EXPECT_EQ(channels()[0].volume_half_steps, 228) << "D_VOL when GetTrackUIVolPan is missing";

  host.remove_function("GetTrackName");  // required: the table is no longer valid
  connect();
  // Moves the fader so that a working cycle would publish revision 2. A revision still at 1 then
  // means that no cycle ran.
  project().track(0)->volume = 1.0;
  tick();
  EXPECT_EQ(poller.revision(), 1u) << "an invalid table makes the tick do nothing";
}

}  // namespace
}  // namespace tallywick
