// Automation and track groups in the simulated host: what each mode records and shows while
// playing, raw writes against envelopes, the global override, and who follows a move.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/reaper_api.h"
#include "sim/automation.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"
#include "support/sim_edit_api.h"
#include "support/sim_fake_surface.h"

namespace tallywick::sim {
namespace {

constexpr double kCycle = 1.0 / 30.0;

class AutomationTest : public testing::Test {
 public:
  AutomationTest() {
    api.resolve(&SimulatedHost::get_func);
    EXPECT_TRUE(edit.resolve());
    host.clock().set(100.0);
    host.plugin_info().Register("csurf_inst", surface.instance());
  }

  // Host cycle `k` after playback started at host time 100 (play position k / 30 s).
  void cycle(int k) {
    host.clock().set(100.0 + k * kCycle);
    host.run_timers();
  }
  double shown_volume(Track& track) {
    double volume = -1.0;
    api.GetTrackUIVolPan(track.handle(), &volume, nullptr);
    return volume;
  }
  double envelope_at(Track& track, double time) {
    return track.volume_automation.envelope.value_at(time);
  }
  // A flat envelope with a point every quarter second from 0 to 10 s.
  static void dense_envelope(Track& track, double value) {
    for (int i = 0; i <= 40; ++i) track.volume_automation.envelope.add(i * 0.25, value);
  }

  SimulatedHost host;
  ReaperApi api;
  SimEditApi edit;
  FakeSurface surface;
  Track& track = host.project().add_track("Vocal");
};

struct ModeRow {
  const char* name;
  int mode;
  bool surface_touch;  // a surface reports the fader touched while the gesture is open
  double envelope_before;
  double envelope_during;
  double fader_during;
  double fader_after;
  double stored_after;  // D_VOL
  // The host asks the surfaces about touch only after a surface setter's change, or (kinder) a
  // mixer setter's: the gesture here goes through SetTrackUIVolume.
  UnverifiedFacts facts = UnverifiedFacts::harder;
};

class ModeGestureTest : public AutomationTest, public testing::WithParamInterface<ModeRow> {};

// Playback from 0 s; a console gesture sends 0.25 at 1.0 s, holds the fader still, and ends
// with the same value at 2.0 s; playback goes on to 3.0 s.
TEST_P(ModeGestureTest, RecordsAndShowsWhatTheHostDoes) {
  const ModeRow& row = GetParam();
  host.set_unverified(row.facts);
  track.automation_mode = row.mode;
  dense_envelope(track, 0.5);
  const Envelope original = track.volume_automation.envelope;
  api.Main_OnCommand(kCommandPlay, 0);
  double fader_during = -1.0;
  for (int k = 0; k <= 90; ++k) {
    host.clock().set(100.0 + k * kCycle);
    if (k == 30 || k == 60) edit.SetTrackUIVolume(track.handle(), 0.25, false, k == 60, 0);
    surface.touch(track.handle(), 0, row.surface_touch && k >= 30 && k < 60);
    cycle(k);
    if (k == 45) fader_during = shown_volume(track);
  }
  EXPECT_DOUBLE_EQ(envelope_at(track, 0.5), row.envelope_before);
  EXPECT_DOUBLE_EQ(envelope_at(track, 1.5), row.envelope_during);
  EXPECT_DOUBLE_EQ(fader_during, row.fader_during);
  EXPECT_DOUBLE_EQ(shown_volume(track), row.fader_after);
  EXPECT_DOUBLE_EQ(track.volume, row.stored_after);
  // The point after the gesture, as an extension makes it: none where nothing lasting changed.
  edit.Undo_OnStateChangeEx2(nullptr, "Volume", 1 | 32, -1);
  const bool changed = !(track.volume_automation.envelope == original) || track.volume != 1.0;
  EXPECT_EQ(host.project().undo.size(), changed ? 1u : 0u) << "one gesture, one undo point";

  api.Main_OnCommand(kCommandUndo, 0);
  EXPECT_EQ(track.volume_automation.envelope, original) << "undo takes the whole pass back";
  EXPECT_EQ(track.volume, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ModeGestureTest,
    testing::Values(ModeRow{"trim", 0, false, 0.5, 0.5, 0.25, 0.25, 0.25},
                    // The gesture's end (`done`) stores its value as the trim (harder) or
                    // leaves the trim (kinder); the envelope drives the fader either way.
                    ModeRow{"read", 1, false, 0.5, 0.5, 0.5, 0.5, 0.25},
                    ModeRow{"read_kinder", 1, false, 0.5, 0.5, 0.5, 0.5, 1.0,
                            UnverifiedFacts::kinder},
                    ModeRow{"touch_held_by_a_surface", 2, true, 0.5, 0.25, 0.25, 0.5, 1.0,
                            UnverifiedFacts::kinder},
                    // Never asked: written only where values arrived, the envelope between.
                    ModeRow{"touch_held_but_never_asked", 2, true, 0.5, 0.5, 0.5, 0.5, 1.0},
                    ModeRow{"touch_without_touch_reports", 2, false, 0.5, 0.5, 0.5, 0.5, 1.0},
                    ModeRow{"write", 3, false, 1.0, 0.25, 0.25, 0.25, 1.0},
                    ModeRow{"latch", 4, false, 0.5, 0.25, 0.25, 0.25, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutomationTest, RawWritesNeverWriteAndTheEnvelopeOverridesThem) {
  dense_envelope(track, 0.5);
  track.automation_mode = kAutomationRead;
  api.Main_OnCommand(kCommandPlay, 0);
  cycle(0);
  api.SetMediaTrackInfo_Value(track.handle(), "D_VOL", 0.1);
  cycle(1);
  EXPECT_EQ(shown_volume(track), 0.5) << "read mode: the envelope drives the fader";
  EXPECT_EQ(track.volume, 0.1) << "the raw write changed the trim only";

  track.automation_mode = kAutomationWrite;
  edit.SetTrackUIVolume(track.handle(), 0.3, false, true, 0);
  for (int k = 2; k < 10; ++k) {
    if (k == 5) api.SetMediaTrackInfo_Value(track.handle(), "D_VOL", 0.9);
    cycle(k);
  }
  EXPECT_NEAR(envelope_at(track, 8 * kCycle), 0.3, 1e-12)
      << "write mode writes the fader, not D_VOL";
  EXPECT_EQ(shown_volume(track), 0.3);
}

TEST_F(AutomationTest, WritingCreatesTheEnvelopeAndStopReleasesIt) {
  track.automation_mode = kAutomationLatch;
  api.Main_OnCommand(kCommandPlay, 0);
  for (int k = 0; k < 5; ++k) cycle(k);
  EXPECT_TRUE(track.volume_automation.envelope.empty()) << "latch: nothing before a move";
  edit.SetTrackUIPan(track.handle(), -0.5, false, true, 0);
  for (int k = 5; k < 10; ++k) cycle(k);
  EXPECT_FALSE(track.pan_automation.envelope.empty());
  EXPECT_TRUE(track.volume_automation.envelope.empty()) << "only the control that moved";
  EXPECT_EQ(track.pan_automation.envelope.value_at(9 * kCycle), -0.5);

  api.Main_OnCommand(kCommandStop, 0);
  cycle(10);
  double pan = 1.0;
  api.GetTrackUIVolPan(track.handle(), nullptr, &pan);
  EXPECT_EQ(pan, 0.0) << "stopped: the mixer shows D_PAN again";
  api.Main_OnCommand(kCommandPlay, 0);
  cycle(11);
  EXPECT_FALSE(track.pan_automation.latched) << "latch starts over with playback";
}

TEST_F(AutomationTest, TheGlobalOverrideGovernsEveryTrack) {
  Track& master = host.project().master();
  master.volume = 0.8;
  master.volume_automation.envelope.add(0.0, 0.4);
  track.volume_automation.envelope.add(0.0, 0.6);
  api.Main_OnCommand(kCommandPlay, 0);
  cycle(0);
  EXPECT_EQ(shown_volume(master), 0.8) << "trim mode shows the fader";
  host.set_automation_override(kAutomationRead);
  EXPECT_EQ(edit.GetGlobalAutomationOverride(), kAutomationRead);
  cycle(1);
  EXPECT_EQ(shown_volume(master), 0.4) << "the master follows its envelope";
  EXPECT_EQ(shown_volume(track), 0.6);
  EXPECT_EQ(edit.GetTrackAutomationMode(track.handle()), kAutomationTrim) << "its own mode";
  host.set_automation_override(kAutomationOverrideBypass);
  cycle(2);
  EXPECT_EQ(shown_volume(master), 0.8) << "bypass: no envelope plays";
}

// --- Groups and selection ganging ---

struct FollowRow {
  const char* name;
  bool grouped;
  bool both_selected;
  std::function<void(AutomationTest&, MediaTrack*)> move;
  double follower_volume;  // the follower starts at 0.5; -1: its mute is checked instead
  bool follower_muted;
};

class FollowTest : public AutomationTest, public testing::WithParamInterface<FollowRow> {};

TEST_P(FollowTest, FollowsAsTheHostDoes) {
  const FollowRow& row = GetParam();
  Track& other = host.project().add_track("Double");
  other.volume = 0.5;
  if (row.grouped) {
    host.project().groups.push_back(
        TrackGroup{"Vocals", {&track, &other}, {}, {&track, &other}, {}});
  }
  if (row.both_selected) track.selected = other.selected = 1.0;
  row.move(*this, track.handle());
  if (row.follower_volume >= 0.0) {
    EXPECT_DOUBLE_EQ(other.volume, row.follower_volume);
  } else {
    EXPECT_EQ(other.mute != 0.0, row.follower_muted);
  }
}

// The host's group masks: bit g for group g, the same in the lead and follow masks (every member
// of a simulated group leads and follows); a set changes only the bits of its mask.
TEST_F(AutomationTest, GroupMembershipIsReadAndSetAsMasks) {
  Track& other = host.project().add_track("Double");
  host.project().groups.push_back(TrackGroup{"Drums", {}, {&other}, {}, {}});
  host.project().groups.push_back(TrackGroup{"Vocals", {&track, &other}, {}, {&track}, {}});
  MediaTrack* const vocal = track.handle();
  ASSERT_NE(api.GetSetTrackGroupMembership, nullptr);
  EXPECT_EQ(api.GetSetTrackGroupMembership(vocal, "VOLUME_LEAD", 0, 0), 2u);
  EXPECT_EQ(api.GetSetTrackGroupMembership(vocal, "VOLUME_FOLLOW", 0, 0), 2u);
  EXPECT_EQ(api.GetSetTrackGroupMembership(vocal, "PAN_LEAD", 0, 0), 0u);
  EXPECT_EQ(api.GetSetTrackGroupMembership(other.handle(), "PAN_FOLLOW", 0, 0), 1u);
  EXPECT_EQ(api.GetSetTrackGroupMembership(vocal, "MUTE_FOLLOW", 0, 0), 2u);
  EXPECT_EQ(api.GetSetTrackGroupMembership(other.handle(), "MUTE_LEAD", 0, 0), 0u);
  EXPECT_EQ(api.GetSetTrackGroupMembership(vocal, "NO_SUCH_MASK", 0, 0), 0u);
  EXPECT_EQ(api.GetSetTrackGroupMembership(nullptr, "VOLUME_LEAD", 0, 0), 0u);

  // Into group 0, out of group 1, group 2 untouched: the state before the call comes back.
  EXPECT_EQ(api.GetSetTrackGroupMembership(vocal, "VOLUME_LEAD", 3u, 1u), 2u);
  EXPECT_EQ(api.GetSetTrackGroupMembership(vocal, "VOLUME_FOLLOW", 0, 0), 1u);
  EXPECT_EQ(host.project().groups[0].volume, std::vector<Track*>{&track});
  EXPECT_EQ(host.project().groups[1].volume, std::vector<Track*>{&other});
  EXPECT_EQ(api.GetSetTrackGroupMembership(vocal, "MUTE_LEAD", 0, 0), 2u) << "another mask";
  // A group that does not exist yet is made.
  api.GetSetTrackGroupMembership(vocal, "PAN_FOLLOW", 1u << 4, 1u << 4);
  ASSERT_EQ(host.project().groups.size(), 5u);
  EXPECT_EQ(host.project().groups[4].pan, std::vector<Track*>{&track});
}

using A = AutomationTest;
// Moves the leader from 1.0 to 0.25 (the follower keeps its distance: 0.5 to 0.125).
const auto ui_volume = [](int flags) {
  return [flags](A& t, MediaTrack* track) {
    t.edit.SetTrackUIVolume(track, 0.25, false, true, flags);
  };
};
const auto surface_volume = [](bool gang) {
  return
      [gang](A& t, MediaTrack* track) { t.edit.CSurf_OnVolumeChangeEx(track, 0.25, false, gang); };
};
const auto surface_mute = [](bool gang) {
  return [gang](A& t, MediaTrack* track) { t.edit.CSurf_OnMuteChangeEx(track, 1, gang); };
};
const auto raw_volume = [](A& t, MediaTrack* track) {
  t.api.SetMediaTrackInfo_Value(track, "D_VOL", 0.25);
};

INSTANTIATE_TEST_SUITE_P(
    Rows, FollowTest,
    testing::Values(
        FollowRow{"group_follows_ui", true, false, ui_volume(0), 0.125, false},
        FollowRow{"group_ignored", true, false, ui_volume(1), 0.5, false},
        FollowRow{"selection_gangs_ui", false, true, ui_volume(0), 0.125, false},
        FollowRow{"selection_ignored", false, true, ui_volume(2), 0.5, false},
        FollowRow{"unselected_leader", false, false, ui_volume(0), 0.5, false},
        FollowRow{"surface_gang", true, false, surface_volume(true), 0.125, false},
        FollowRow{"surface_no_gang", true, true, surface_volume(false), 0.5, false},
        FollowRow{"surface_mute_group_regardless", true, false, surface_mute(false), -1.0, true},
        FollowRow{"surface_mute_selection_needs_gang", false, true, surface_mute(false), -1.0,
                  false},
        FollowRow{"surface_mute_selection_gang", false, true, surface_mute(true), -1.0, true},
        FollowRow{"raw_write_alone", true, true, raw_volume, 0.5, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallywick::sim
