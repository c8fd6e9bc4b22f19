// The simulated host's undo history as the host keeps it: which calls make an undo point, and
// what command 40029 restores.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/reaper_api.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_addresses.h"
#include "sim/fx_container.h"
#include "sim/host_console.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"
#include "support/sim_edit_api.h"

namespace tallywick::sim {
namespace {

// Fixture with a host, both API tables and two tracks, where Lead has one send to Bus and one
// compressor. The setup writes fields directly and makes no undo point, so each test starts with
// an empty history.
class UndoTest : public testing::Test {
 public:
  UndoTest() {
    api.resolve(&SimulatedHost::get_func);
    // A fatal ASSERT cannot be used in a constructor, so a failed resolve is recorded here and the
    // test still runs on.
    EXPECT_TRUE(edit.resolve());
    host.clock().set(100.0);
    // The cursor starts at 0 with the next marker at 10, so a next-marker command really changes
    // something and has a reason to make a point.
    project().markers = {0.0, 10.0};
    project().length = 30.0;
    // The rows below reach these as send 0 and FX 0. The send's 0.5 is the value the "unchanged"
    // row writes again.
    track.sends.push_back(Send{&bus, 0.5, 0.0, false, 0});
    track.fx.push_back(FxSlot{std::make_unique<ReaComp>(), true, false, 1.0});
  }

  Project& project() { return host.project(); }
  // Undo goes through the action command, as a user's undo would, and not through the history
  // object.
  void undo() { api.Main_OnCommand(kCommandUndo, 0); }

  // Public: the table rows below call through them.
  SimulatedHost host;
  ReaperApi api;
  SimEditApi edit;
  // Members are initialised in the order they are declared. This line calls into the host, so the
  // host must stay above it, and the handle must stay below the track it is taken from.
  Track& track = project().add_track("Lead");
  Track& bus = project().add_track("Bus");
  MediaTrack* handle = track.handle();
};

// A row is a sequence of calls on a new fixture and the number of undo points the history must
// then hold.
struct PointRow {
  const char* name;
  std::function<void(UndoTest&)> calls;
  std::size_t points;
};

class UndoPointTest : public UndoTest, public testing::WithParamInterface<PointRow> {};

// The count is absolute, not a difference, because nothing before the row's calls has made a
// point.
TEST_P(UndoPointTest, MakesThePointsTheHostMakes) {
  GetParam().calls(*this);
  EXPECT_EQ(project().undo.size(), GetParam().points);
}

// Shorthands for the rows.
using T = UndoTest;
constexpr int kThreshold = ReaComp::kThreshold;

// The rows compare ways of changing the same values. Raw setters leave a change without a point,
// while an ended send move, a covering state change, a flushed surface edit or a marker action
// makes one. They run under the harder answers, the host's setting unless a test changes it.
INSTANTIATE_TEST_SUITE_P(
    Rows, UndoPointTest,
    testing::Values(
        PointRow{"raw_volume", [](T& t) { t.api.SetMediaTrackInfo_Value(t.handle, "D_VOL", 0.5); },
                 0},
        PointRow{"raw_mute", [](T& t) { t.api.SetMediaTrackInfo_Value(t.handle, "B_MUTE", 1); }, 0},
        PointRow{"fx_set",
                 [](T& t) { t.api.TrackFX_SetParamNormalized(t.handle, 0, kThreshold, 0.2); }, 0},
        PointRow{"fx_enable", [](T& t) { t.api.TrackFX_SetEnabled(t.handle, 0, false); }, 0},
        PointRow{"send_volume_moving", [](T& t) { t.api.SetTrackSendUIVol(t.handle, 0, 0.2, 0); },
                 0},
        // isend 1 sets nothing: alone it ends an edit that changed nothing.
        PointRow{"send_volume_end_alone",
                 [](T& t) { t.api.SetTrackSendUIVol(t.handle, 0, 0.2, 1); }, 0},
        PointRow{"send_volume_instant", [](T& t) { t.api.SetTrackSendUIVol(t.handle, 0, 0.2, -1); },
                 1},
        PointRow{"send_volume_instant_unchanged",
                 [](T& t) { t.api.SetTrackSendUIVol(t.handle, 0, 0.5, -1); }, 0},
        PointRow{"send_pan_gesture",
                 [](T& t) {
                   // The two moves change the pan and the end call closes them as one edit, so
                   // three calls make one point. The 0.3 is not written, because an end call sets
                   // nothing.
                   t.api.SetTrackSendUIPan(t.handle, 0, 0.1, 0);
                   t.api.SetTrackSendUIPan(t.handle, 0, 0.2, 0);
                   t.api.SetTrackSendUIPan(t.handle, 0, 0.3, 1);
                 },
                 1},
        PointRow{"send_info_write",
                 [](T& t) {
                   // The API takes the new value by address, so it needs a named variable.
                   double volume = 0.1;
                   t.api.GetSetTrackSendInfo(t.handle, 0, 0, "D_VOL", &volume);
                 },
                 0},
        PointRow{"send_mute_toggle", [](T& t) { t.api.ToggleTrackSendUIMute(t.handle, 0); }, 1},
        PointRow{"ui_volume_moving",
                 [](T& t) { t.edit.SetTrackUIVolume(t.handle, 0.5, false, false, 0); }, 0},
        // `done` true: no point in the harder answer (not observed).
        PointRow{"ui_volume_gesture",
                 [](T& t) {
                   t.edit.SetTrackUIVolume(t.handle, 0.9, false, false, 0);
                   t.edit.SetTrackUIVolume(t.handle, 0.8, false, false, 0);
                   t.edit.SetTrackUIVolume(t.handle, 0.7, false, true, 0);
                 },
                 0},
        PointRow{"ui_volume_done_each",
                 [](T& t) {
                   // Each call is a finished move of its own, yet under the harder answer neither
                   // makes a point.
                   t.edit.SetTrackUIVolume(t.handle, 0.9, false, true, 0);
                   t.edit.SetTrackUIVolume(t.handle, 0.8, false, true, 0);
                 },
                 0},
        PointRow{"ui_pan_done", [](T& t) { t.edit.SetTrackUIPan(t.handle, 0.5, false, true, 0); },
                 0},
        // No setter makes a point of its own.
        PointRow{"ui_mute", [](T& t) { t.edit.SetTrackUIMute(t.handle, 1, 0); }, 0},
        PointRow{"ui_solo", [](T& t) { t.edit.SetTrackUISolo(t.handle, -1, 0); }, 0},
        PointRow{"ui_record_arm", [](T& t) { t.edit.SetTrackUIRecArm(t.handle, 1, 0); }, 0},
        PointRow{"ui_polarity", [](T& t) { t.edit.SetTrackUIPolarity(t.handle, 1, 0); }, 0},
        PointRow{"ui_mute_then_state_change",
                 [](T& t) {
                   // The first state change takes up the open mute. The second finds nothing left
                   // to cover, so the result is 1 and not 2.
                   t.edit.SetTrackUIMute(t.handle, 1, 0);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "Mute", 1, -1);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "Mute again", 1, -1);
                 },
                 1},
        PointRow{"surface_volume_unflushed",
                 [](T& t) { t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.5, false, false); }, 0},
        // The pan edit commits the point the volume edits held, the flush the pan's.
        PointRow{"surface_gesture_flushed",
                 [](T& t) {
                   // Two volume edits in a row share one held point, so the count is one for
                   // volume and one for pan. The second flush finds nothing held and adds none.
                   t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.6, false, false);
                   t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.5, false, false);
                   t.edit.CSurf_OnPanChangeEx(t.handle, 0.5, false, false);
                   t.edit.CSurf_FlushUndo(true);
                   t.edit.CSurf_FlushUndo(true);
                 },
                 2},
        PointRow{"surface_volume_then_a_host_cycle",
                 [](T& t) {
                   // No flush is called: the host's own timer cycles commit the held point. Two
                   // cycles still give one point, since the commit leaves nothing behind.
                   t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.6, false, false);
                   t.host.run_timers();
                   t.host.run_timers();
                 },
                 1},
        PointRow{"surface_mute_flushed",
                 [](T& t) {
                   t.edit.CSurf_OnMuteChangeEx(t.handle, 1, false);
                   t.edit.CSurf_FlushUndo(true);
                 },
                 1},
        // Without `force`: not observed, the harder answer commits nothing.
        PointRow{"surface_mute_flushed_without_force",
                 [](T& t) {
                   t.edit.CSurf_OnMuteChangeEx(t.handle, 1, false);
                   t.edit.CSurf_FlushUndo(false);
                 },
                 0},
        PointRow{"surface_volume_on_a_touch_track_creates_its_envelope",
                 [](T& t) {
                   // Mode 2 is touch. Creating the envelope makes a point at once, with no flush,
                   // while the second edit finds the envelope there and adds none. The same kind
                   // of edit on an ordinary track gives 0 in the unflushed row above.
                   t.track.automation_mode = 2;
                   t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.6, false, false);
                   t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.5, false, false);
                 },
                 1},
        PointRow{"flush_with_nothing_pending", [](T& t) { t.edit.CSurf_FlushUndo(true); }, 0},
        // Not observed: the harder answer makes no point.
        PointRow{"fx_run_ended",
                 [](T& t) {
                   // Neither the matching end nor the repeated one commits the two writes. They
                   // stay open until a state change covers them, as the next row shows.
                   t.api.TrackFX_SetParamNormalized(t.handle, 0, kThreshold, 0.2);
                   t.api.TrackFX_SetParamNormalized(t.handle, 0, kThreshold, 0.3);
                   t.edit.TrackFX_EndParamEdit(t.handle, 0, kThreshold);
                   t.edit.TrackFX_EndParamEdit(t.handle, 0, kThreshold);
                 },
                 0},
        PointRow{"fx_run_then_fx_state_change",
                 [](T& t) {
                   // Flag 2 covers FX state. The ended edit made no point, so its change is still
                   // open for this call to take.
                   t.api.TrackFX_SetParamNormalized(t.handle, 0, kThreshold, 0.2);
                   t.edit.TrackFX_EndParamEdit(t.handle, 0, kThreshold);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "FX", 2, 0);
                 },
                 1},
        PointRow{"fx_enable_and_back_then_state_change",
                 [](T& t) {
                   // What counts is the difference from the last saved state, not the number of
                   // writes: the plugin is enabled again, so there is nothing to save.
                   t.api.TrackFX_SetEnabled(t.handle, 0, false);
                   t.api.TrackFX_SetEnabled(t.handle, 0, true);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "FX", 2, 0);
                 },
                 0},
        PointRow{"fx_end_of_another_param",
                 [](T& t) {
                   t.api.TrackFX_SetParamNormalized(t.handle, 0, kThreshold, 0.2);
                   t.edit.TrackFX_EndParamEdit(t.handle, 0, kThreshold + 1);
                 },
                 0},
        // A point only for a change its flags cover.
        PointRow{"state_change_with_nothing_changed",
                 [](T& t) { t.edit.Undo_OnStateChangeEx2(nullptr, "Console edit", 1, -1); }, 0},
        PointRow{"state_change_after_a_raw_mute",
                 [](T& t) {
                   // A raw write makes no point, but the host still notices the change once a
                   // state change with flag 1, track settings, asks for it.
                   t.api.SetMediaTrackInfo_Value(t.handle, "B_MUTE", 1);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "Mute", 1, -1);
                 },
                 1},
        PointRow{"state_change_not_covering_a_mute",
                 [](T& t) {
                   // None of the flags 0, 8, 2 and 32 includes track settings, so the mute stays
                   // open through four calls.
                   t.api.SetMediaTrackInfo_Value(t.handle, "B_MUTE", 1);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "Nothing", 0, -1);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "Misc", 8, -1);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "FX", 2, -1);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "Envelopes", 32, -1);
                 },
                 0},
        PointRow{"state_change_after_a_mute_taken_back",
                 [](T& t) {
                   // The mute is back at its saved value, so even the flag that covers it finds no
                   // change.
                   t.api.SetMediaTrackInfo_Value(t.handle, "B_MUTE", 1);
                   t.api.SetMediaTrackInfo_Value(t.handle, "B_MUTE", 0);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "Mute", 1, -1);
                 },
                 0},
        PointRow{"block",
                 [](T& t) {
                   // The state change inside the block makes no point of its own. The end of the
                   // block gathers the mute and the volume into one.
                   t.edit.Undo_BeginBlock2(nullptr);
                   t.edit.SetTrackUIMute(t.handle, 1, 0);
                   t.edit.SetTrackUIVolume(t.handle, 0.5, false, true, 0);
                   t.edit.Undo_OnStateChangeEx2(nullptr, "inside", 1, -1);
                   t.edit.Undo_EndBlock2(nullptr, "Block", 1);
                 },
                 1},
        PointRow{"end_block_without_begin", [](T& t) { t.edit.Undo_EndBlock2(nullptr, "x", 1); },
                 0},
        PointRow{"marker_action", [](T& t) { t.api.Main_OnCommand(kCommandNextMarker, 0); }, 1},
        PointRow{"play_and_stop",
                 [](T& t) {
                   // Starting and stopping playback are not project edits, unlike the marker
                   // action above, which moves the edit cursor.
                   t.api.Main_OnCommand(kCommandPlayStop, 0);
                   t.api.Main_OnCommand(kCommandStop, 0);
                 },
                 0},
        PointRow{"selection_and_mode",
                 [](T& t) {
                   // Selection and automation mode leave nothing for the flush to commit, so even
                   // a forced one makes no point.
                   t.edit.SetOnlyTrackSelected(t.handle);
                   t.edit.CSurf_OnSelectedChange(t.handle, 0);
                   t.edit.SetTrackAutomationMode(t.handle, 2);
                   t.edit.CSurf_FlushUndo(true);
                 },
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoTest, UndoRestoresEveryValueOfTheNewestPoint) {
  bus.volume = 0.25;
  project().groups.push_back(TrackGroup{"Pair", {&track, &bus}, {}, {}, {}});
  edit.Undo_OnStateChangeEx2(nullptr, "Earlier edit", 8, -1);
  EXPECT_EQ(project().undo.size(), 0u) << "nothing had changed";
  // Gives the first point a change to hold. Without it, the state change on the next line would
  // make no point, just as the one above did not.
  api.SetMediaTrackInfo_Value(handle, "B_PHASE", 1.0);
  edit.Undo_OnStateChangeEx2(nullptr, "Earlier edit", 1, -1);
  // One gesture of three moves, with done set on the last one alone. Comparing with 0.5 is exact
  // here because the loop value comes from the same literal.
  for (double volume : {0.9, 0.8, 0.5}) {
    edit.SetTrackUIVolume(handle, volume, false, volume == 0.5, 0);
  }
  edit.Undo_OnStateChangeEx2(nullptr, "Track volume", 1 | 32, -1);
  // The group keeps the ratio: Lead goes from 1.0 to 0.5, so Bus goes from 0.25 to 0.125.
  EXPECT_DOUBLE_EQ(bus.volume, 0.125) << "the grouped track followed";
  ASSERT_EQ(project().undo.size(), 2u);
  EXPECT_EQ(project().undo.newest_description(), "Track volume");

  // Undo returns to the state before the point, 1.0, and not to 0.8, the step before the last. The
  // point leaves the history, which makes the earlier one the newest.
  undo();
  EXPECT_EQ(track.volume, 1.0) << "the whole gesture, not its last step";
  EXPECT_EQ(bus.volume, 0.25) << "the follower too";
  EXPECT_EQ(project().undo.newest_description(), "Earlier edit");
}

TEST_F(UndoTest, WritesWithoutAPointAreUndoneWithTheNewestPoint) {
  api.TrackFX_SetParamNormalized(handle, 0, kThreshold, 0.2);
  edit.TrackFX_EndParamEdit(handle, 0, kThreshold);
  // This is the only point in the test. The three writes after it belong to no point, so the undo
  // below takes them back along with the FX change.
  edit.Undo_OnStateChangeEx2(nullptr, "FX parameter", 2, 0);
  api.SetMediaTrackInfo_Value(handle, "B_MUTE", 1.0);  // a raw write: no point of its own
  api.SetTrackSendUIVol(handle, 0, 0.1, 0);            // a move never ended
  double pan = -0.5;
  api.GetSetTrackSendInfo(handle, 0, 0, "D_PAN", &pan);

  undo();
  EXPECT_EQ(track.mute, 0.0) << "the host restores the state saved before the newest point";
  EXPECT_EQ(track.sends[0].volume, 0.5);
  EXPECT_EQ(track.sends[0].pan, 0.0);
  // Checked only as different from 0.2, so the test does not depend on the plugin's default
  // threshold.
  EXPECT_NE(api.TrackFX_GetParamNormalized(handle, 0, kThreshold), 0.2);
  EXPECT_EQ(project().undo.size(), 0u);

  // The history is empty by now, so this write has no saved state to return to and survives the
  // undo.
  api.SetMediaTrackInfo_Value(handle, "B_MUTE", 1.0);
  undo();
  EXPECT_EQ(track.mute, 1.0) << "no point left: nothing is undone";
}

TEST_F(UndoTest, SurfaceEditsNotFlushedAreUndoneWithThePointBefore) {
  edit.SetTrackUIMute(handle, 1, 0);
  edit.Undo_OnStateChangeEx2(nullptr, "Mute", 1, -1);
  // The surface holds this edit back, so the newest point is still the mute. Undo returns to the
  // state before the mute and loses both.
  edit.CSurf_OnVolumeChangeEx(handle, 0.5, false, false);
  undo();
  EXPECT_EQ(track.volume, 1.0);
  EXPECT_EQ(track.mute, 0.0) << "the user's mute went with it";
  // Shows that undo also discarded the held edit: a flush that still found it would make a point
  // for a volume already restored.
  edit.CSurf_FlushUndo(true);
  EXPECT_EQ(project().undo.size(), 0u) << "undo dropped what was pending";
}

TEST_F(UndoTest, ActionsAndConsoleEditsUndoNewestFirst) {
  edit.SetTrackUIMute(handle, 1, 0);
  edit.Undo_OnStateChangeEx2(nullptr, "Mute", 1, -1);
  api.Main_OnCommand(kCommandNextMarker, 0);
  // The move writes the value and the second call ends it, which is what makes the point. A move
  // alone would stay open and be swept up by a later undo.
  api.SetTrackSendUIVol(handle, 0, 0.25, 0);
  api.SetTrackSendUIVol(handle, 0, 0.25, 1);
  edit.CSurf_OnSoloChangeEx(handle, 1, false);
  edit.CSurf_FlushUndo(true);
  // One point each for the mute, the marker jump, the send volume and the solo. The undos below
  // must meet them in the opposite order.
  ASSERT_EQ(project().undo.size(), 4u);
  EXPECT_EQ(track.solo, 2.0) << "solo 1 is the user's default solo mode (in place)";

  undo();
  EXPECT_EQ(track.solo, 0.0);
  undo();
  EXPECT_EQ(track.sends[0].volume, 0.5);
  undo();
  EXPECT_EQ(project().edit_cursor, 0.0);
  // Undoing the marker jump must not reach past its own point: the mute made before it still
  // stands until the last undo.
  EXPECT_EQ(track.mute, 1.0);
  undo();
  EXPECT_EQ(track.mute, 0.0);
}

TEST_F(UndoTest, UndoSkipsRemovedTracksAndPlugins) {
  edit.SetTrackUIVolume(handle, 0.5, false, true, 0);
  edit.Undo_OnStateChangeEx2(nullptr, "Volume", 1, -1);
  api.TrackFX_SetParamNormalized(handle, 0, kThreshold, 0.9);
  edit.TrackFX_EndParamEdit(handle, 0, kThreshold);
  edit.Undo_OnStateChangeEx2(nullptr, "FX", 2, 0);
  // Removes Lead, the first track added. Both points refer to it, and from here on the track
  // reference and its handle must not be used.
  project().remove_track(0);
  undo();  // the track is gone: nothing to touch, no crash
  undo();
  // A point whose target is gone still counts as undone, so two undos empty the history and do not
  // get stuck on it.
  EXPECT_EQ(project().undo.size(), 0u);
}

TEST_F(UndoTest, PointsCarryWhatTheyCover) {
  edit.SetTrackUIVolume(handle, 0.5, false, true, 0);
  // A second change of another kind, left open on purpose: flag 1 below takes the volume and must
  // leave this one for the call with flag 2.
  api.TrackFX_SetEnabled(handle, 0, false);
  edit.Undo_OnStateChangeEx2(nullptr, "Track volume", 1, -1);
  ASSERT_EQ(project().undo.points().size(), 1u);
  // The reference is read only before the next point is added, since a growing history could move
  // its elements.
  const UndoHistory::Point& point = project().undo.points()[0];
  EXPECT_EQ(point.description, "Track volume");
  ASSERT_EQ(point.changes.size(), 1u);
  EXPECT_EQ(point.changes[0].label, "Lead volume");
  // The plugin's enable change is still waiting here, and the state change with flag 2 then turns
  // it into the second point.
  ASSERT_EQ(project().undo.open_changes().size(), 1u) << "the FX change is not of that kind";
  edit.Undo_OnStateChangeEx2(nullptr, "FX", 2, 0);
  EXPECT_EQ(project().undo.size(), 2u);
}

// The facts not observed in a running host, in their kinder answer (see UnverifiedFacts).
TEST_F(UndoTest, TheKinderAnswersMakeThePointsTheHarderOnesLeaveOut) {
  // Must come before the edits, since the setting decides what each call below does. The same
  // calls make no points in the table rows.
  host.set_unverified(UnverifiedFacts::kinder);
  edit.SetTrackUIVolume(handle, 0.5, false, false, 0);
  edit.SetTrackUIVolume(handle, 0.4, false, true, 0);
  EXPECT_EQ(project().undo.size(), 1u) << "done ends the move with a point";
  // The volume is already 0.4, so this finished move changes nothing and the count stays at 1.
  edit.SetTrackUIVolume(handle, 0.4, false, true, 0);
  EXPECT_EQ(project().undo.size(), 1u) << "but not for nothing";
  api.TrackFX_SetParamNormalized(handle, 0, kThreshold, 0.2);
  edit.TrackFX_EndParamEdit(handle, 0, kThreshold);
  EXPECT_EQ(project().undo.size(), 2u);
  edit.CSurf_OnMuteChangeEx(handle, 1, false);
  // An unforced flush commits under the kinder answer, where the table row for the harder one
  // expects no point.
  edit.CSurf_FlushUndo(false);
  EXPECT_EQ(project().undo.size(), 3u);
}

// The end of an FX edit takes the addresses every other FX function takes, inside containers too.
TEST_F(UndoTest, TheEndOfAnFxEditTakesAContainerAddress) {
  // This local hides the fixture's track of the same name. It gives up its container when the slot
  // takes it, so it must not be used after that.
  auto bus = std::make_unique<FxContainer>("Bus");
  bus->add(std::make_unique<ReaComp>());
  track.fx.push_back(FxSlot{std::move(bus), true, false, 1.0});
  // [ReaComp, Bus{ReaComp}]: the inner compressor is the Bus (2) plus its item 1 times 3.
  constexpr int kInner = kContainerAddressBase + 2 + 1 * 3;
  for (const UnverifiedFacts facts : {UnverifiedFacts::harder, UnverifiedFacts::kinder}) {
    host.set_unverified(facts);
    // Both passes share one history, so each compares with its own starting count. The written
    // value also differs, 0.2 then 0.3, so the second pass makes a real change.
    const std::size_t before = project().undo.size();
    const bool kinder = facts == UnverifiedFacts::kinder;
    ASSERT_TRUE(api.TrackFX_SetParamNormalized(handle, kInner, kThreshold, kinder ? 0.3 : 0.2));
    EXPECT_TRUE(edit.TrackFX_EndParamEdit(handle, kInner, kThreshold)) << kinder;
    EXPECT_EQ(project().undo.size(), before + (kinder ? 1u : 0u)) << kinder;
  }
  // The container holds one plugin, so the address of item 2 leads nowhere and the call must
  // report failure.
  EXPECT_FALSE(edit.TrackFX_EndParamEdit(handle, kContainerAddressBase + 2 + 2 * 3, kThreshold))
      << "no second item";
}

using UndoDeathTest = UndoTest;

// The host has crashed closing a project that held a surface's undo point.
TEST_F(UndoDeathTest, ClosingOrSwitchingWithASurfacePointHeldCrashesTheHost) {
  // In this style the child process starts the test program again and runs the test up to the
  // statement that should exit, which avoids forking a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Gives the switch below a project at index 1 to go to.
  host.add_project(std::make_unique<Project>());
  edit.CSurf_OnVolumeChangeEx(handle, 0.5, false, false);
  // The close runs in the child process alone. Here the project stays open with its point still
  // held, so the next check starts from the same state.
  EXPECT_EXIT(host.close_project(0), testing::ExitedWithCode(kSimulatedCrashExitCode), "crashed");
  EXPECT_EXIT(host.switch_project(1), testing::ExitedWithCode(kSimulatedCrashExitCode), "crashed");
  // Committing the held point removes what brings the host down, so the same switch now runs in
  // this process and succeeds.
  edit.CSurf_FlushUndo(true);
  EXPECT_TRUE(host.switch_project(1)) << "committed first: no crash";
}

// A user's edit in the host (the running host's `set`) makes the point the mouse makes.
TEST_F(UndoTest, AUsersEditMakesItsOwnPointSoUndoKeepsTheEarlierOne) {
  api.SetMediaTrackInfo_Value(handle, "B_MUTE", 1.0);
  edit.Undo_OnStateChangeEx2(nullptr, "Mute", 1, -1);
  std::ostringstream out;
  std::ostringstream err;
  // The console writes to string streams, so its error text can be shown if the command below
  // makes no point.
  HostConsole console(host, out, err);
  console.execute("set 1 volume_db -6");
  // Without a point of its own, the volume edit would belong to the mute's point, and the undo
  // below would take the mute back too.
  ASSERT_EQ(project().undo.size(), 2u) << err.str();
  undo();
  EXPECT_EQ(track.volume, 1.0);
  EXPECT_EQ(track.mute, 1.0) << "the earlier point survives";
  // The undo left one point, the mute's, and selecting a track must leave that count alone.
  console.execute("set 1 select 1");
  EXPECT_EQ(project().undo.size(), 1u) << "selection makes no point";
}

}  // namespace
}  // namespace tallywick::sim
