// The simulated host's undo history as the host keeps it: which calls make an undo point, and
// what command 40029 restores.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/reaper_api.h"
#include "sim/dynamics_plugins.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"
#include "support/sim_edit_api.h"

namespace tallywick::sim {
namespace {

class UndoTest : public testing::Test {
 public:
  UndoTest() {
    api.resolve(&SimulatedHost::get_func);
    EXPECT_TRUE(edit.resolve());
    host.clock().set(100.0);
    project().markers = {0.0, 10.0};
    project().length = 30.0;
    track.sends.push_back(Send{&bus, 0.5, 0.0, false, 0});
    track.fx.push_back(FxSlot{std::make_unique<ReaComp>(), true, false, 1.0});
  }

  Project& project() { return host.project(); }
  void undo() { api.Main_OnCommand(kCommandUndo, 0); }

  // Public: the table rows below call through them.
  SimulatedHost host;
  ReaperApi api;
  SimEditApi edit;
  Track& track = project().add_track("Lead");
  Track& bus = project().add_track("Bus");
  MediaTrack* handle = track.handle();
};

struct PointRow {
  const char* name;
  std::function<void(UndoTest&)> calls;
  std::size_t points;
};

class UndoPointTest : public UndoTest, public testing::WithParamInterface<PointRow> {};

TEST_P(UndoPointTest, MakesThePointsTheHostMakes) {
  GetParam().calls(*this);
  EXPECT_EQ(project().undo.size(), GetParam().points);
}

// Shorthands for the rows.
using T = UndoTest;
constexpr int kThreshold = ReaComp::kThreshold;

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
        PointRow{"send_volume_end", [](T& t) { t.api.SetTrackSendUIVol(t.handle, 0, 0.2, 1); }, 1},
        PointRow{"send_volume_instant", [](T& t) { t.api.SetTrackSendUIVol(t.handle, 0, 0.2, -1); },
                 1},
        PointRow{"send_pan_gesture",
                 [](T& t) {
                   t.api.SetTrackSendUIPan(t.handle, 0, 0.1, 0);
                   t.api.SetTrackSendUIPan(t.handle, 0, 0.2, 0);
                   t.api.SetTrackSendUIPan(t.handle, 0, 0.3, 1);
                 },
                 1},
        PointRow{"send_info_write",
                 [](T& t) {
                   double volume = 0.1;
                   t.api.GetSetTrackSendInfo(t.handle, 0, 0, "D_VOL", &volume);
                 },
                 0},
        PointRow{"send_mute_toggle", [](T& t) { t.api.ToggleTrackSendUIMute(t.handle, 0); }, 1},
        PointRow{"ui_volume_moving",
                 [](T& t) { t.edit.SetTrackUIVolume(t.handle, 0.5, false, false, 0); }, 0},
        PointRow{"ui_volume_gesture",
                 [](T& t) {
                   t.edit.SetTrackUIVolume(t.handle, 0.9, false, false, 0);
                   t.edit.SetTrackUIVolume(t.handle, 0.8, false, false, 0);
                   t.edit.SetTrackUIVolume(t.handle, 0.7, false, true, 0);
                 },
                 1},
        PointRow{"ui_volume_done_each",
                 [](T& t) {
                   t.edit.SetTrackUIVolume(t.handle, 0.9, false, true, 0);
                   t.edit.SetTrackUIVolume(t.handle, 0.8, false, true, 0);
                 },
                 2},
        PointRow{"ui_pan_done", [](T& t) { t.edit.SetTrackUIPan(t.handle, 0.5, false, true, 0); },
                 1},
        PointRow{"ui_mute", [](T& t) { t.edit.SetTrackUIMute(t.handle, 1, 0); }, 1},
        PointRow{"ui_solo", [](T& t) { t.edit.SetTrackUISolo(t.handle, -1, 0); }, 1},
        PointRow{"ui_polarity", [](T& t) { t.edit.SetTrackUIPolarity(t.handle, 1, 0); }, 1},
        PointRow{"surface_volume_unflushed",
                 [](T& t) { t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.5, false, false); }, 0},
        PointRow{"surface_gesture_flushed",
                 [](T& t) {
                   t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.6, false, false);
                   t.edit.CSurf_OnVolumeChangeEx(t.handle, 0.5, false, false);
                   t.edit.CSurf_OnPanChangeEx(t.handle, 0.5, false, false);
                   t.edit.CSurf_FlushUndo(true);
                   t.edit.CSurf_FlushUndo(true);
                 },
                 1},
        PointRow{"surface_mute_flushed",
                 [](T& t) {
                   t.edit.CSurf_OnMuteChangeEx(t.handle, 1, false);
                   t.edit.CSurf_FlushUndo(false);
                 },
                 1},
        PointRow{"flush_with_nothing_pending", [](T& t) { t.edit.CSurf_FlushUndo(true); }, 0},
        PointRow{"fx_run_ended",
                 [](T& t) {
                   t.api.TrackFX_SetParamNormalized(t.handle, 0, kThreshold, 0.2);
                   t.api.TrackFX_SetParamNormalized(t.handle, 0, kThreshold, 0.3);
                   t.edit.TrackFX_EndParamEdit(t.handle, 0, kThreshold);
                   t.edit.TrackFX_EndParamEdit(t.handle, 0, kThreshold);
                 },
                 1},
        PointRow{"fx_end_of_another_param",
                 [](T& t) {
                   t.api.TrackFX_SetParamNormalized(t.handle, 0, kThreshold, 0.2);
                   t.edit.TrackFX_EndParamEdit(t.handle, 0, kThreshold + 1);
                 },
                 0},
        PointRow{"state_change",
                 [](T& t) { t.edit.Undo_OnStateChangeEx2(nullptr, "Console edit", 1, -1); }, 1},
        PointRow{"block",
                 [](T& t) {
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
                   t.api.Main_OnCommand(kCommandPlayStop, 0);
                   t.api.Main_OnCommand(kCommandStop, 0);
                 },
                 0},
        PointRow{"selection_and_mode",
                 [](T& t) {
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
  for (double volume : {0.9, 0.8, 0.5}) {
    edit.SetTrackUIVolume(handle, volume, false, volume == 0.5, 0);
  }
  EXPECT_DOUBLE_EQ(bus.volume, 0.125) << "the grouped track followed";
  ASSERT_EQ(project().undo.size(), 2u);
  EXPECT_EQ(project().undo.newest_description(), "Track volume");

  undo();
  EXPECT_EQ(track.volume, 1.0) << "the whole gesture, not its last step";
  EXPECT_EQ(bus.volume, 0.25) << "the follower too";
  EXPECT_EQ(project().undo.newest_description(), "Earlier edit");
}

TEST_F(UndoTest, WritesWithoutAPointAreUndoneWithTheNewestPoint) {
  api.TrackFX_SetParamNormalized(handle, 0, kThreshold, 0.2);
  edit.TrackFX_EndParamEdit(handle, 0, kThreshold);
  api.SetMediaTrackInfo_Value(handle, "B_MUTE", 1.0);  // a raw write: no point of its own
  api.SetTrackSendUIVol(handle, 0, 0.1, 0);            // a move never ended
  double pan = -0.5;
  api.GetSetTrackSendInfo(handle, 0, 0, "D_PAN", &pan);

  undo();
  EXPECT_EQ(track.mute, 0.0) << "the host restores the state saved before the newest point";
  EXPECT_EQ(track.sends[0].volume, 0.5);
  EXPECT_EQ(track.sends[0].pan, 0.0);
  EXPECT_NE(api.TrackFX_GetParamNormalized(handle, 0, kThreshold), 0.2);
  EXPECT_EQ(project().undo.size(), 0u);

  api.SetMediaTrackInfo_Value(handle, "B_MUTE", 1.0);
  undo();
  EXPECT_EQ(track.mute, 1.0) << "no point left: nothing is undone";
}

TEST_F(UndoTest, SurfaceEditsNotFlushedAreUndoneWithThePointBefore) {
  edit.SetTrackUIMute(handle, 1, 0);
  edit.CSurf_OnVolumeChangeEx(handle, 0.5, false, false);
  undo();
  EXPECT_EQ(track.volume, 1.0);
  EXPECT_EQ(track.mute, 0.0) << "the user's mute went with it";
  edit.CSurf_FlushUndo(true);
  EXPECT_EQ(project().undo.size(), 0u) << "undo dropped what was pending";
}

TEST_F(UndoTest, ActionsAndConsoleEditsUndoNewestFirst) {
  edit.SetTrackUIMute(handle, 1, 0);
  api.Main_OnCommand(kCommandNextMarker, 0);
  api.SetTrackSendUIVol(handle, 0, 0.25, 1);
  edit.CSurf_OnSoloChangeEx(handle, 1, false);
  edit.CSurf_FlushUndo(false);
  ASSERT_EQ(project().undo.size(), 4u);
  EXPECT_EQ(track.solo, 2.0) << "solo 1 is the user's default solo mode (in place)";

  undo();
  EXPECT_EQ(track.solo, 0.0);
  undo();
  EXPECT_EQ(track.sends[0].volume, 0.5);
  undo();
  EXPECT_EQ(project().edit_cursor, 0.0);
  EXPECT_EQ(track.mute, 1.0);
  undo();
  EXPECT_EQ(track.mute, 0.0);
}

TEST_F(UndoTest, UndoSkipsRemovedTracksAndPlugins) {
  edit.SetTrackUIVolume(handle, 0.5, false, true, 0);
  api.TrackFX_SetParamNormalized(handle, 0, kThreshold, 0.9);
  edit.TrackFX_EndParamEdit(handle, 0, kThreshold);
  project().remove_track(0);
  undo();  // the track is gone: nothing to touch, no crash
  undo();
  EXPECT_EQ(project().undo.size(), 0u);
}

TEST_F(UndoTest, PointsCarryWhatTheyCover) {
  edit.SetTrackUIVolume(handle, 0.5, false, true, 0);
  ASSERT_EQ(project().undo.points().size(), 1u);
  const UndoHistory::Point& point = project().undo.points()[0];
  EXPECT_EQ(point.description, "Track volume");
  ASSERT_EQ(point.changes.size(), 1u);
  EXPECT_EQ(point.changes[0].label, "Lead volume");
}

}  // namespace
}  // namespace tallywick::sim
