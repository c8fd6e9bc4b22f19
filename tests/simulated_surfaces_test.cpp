// Control surfaces in the simulated host: registration, the slots the host calls on each system
// (this program also runs in the Windows build under Wine), touch queries while playing and the
// announcements of changes.

#include <gtest/gtest.h>

#include <vector>

#include "host/reaper_api.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"
#include "support/sim_edit_api.h"
#include "support/sim_fake_surface.h"

namespace tallywick::sim {
namespace {

class SurfacesTest : public testing::Test {
 protected:
  SurfacesTest() {
    api.resolve(&SimulatedHost::get_func);
    EXPECT_TRUE(edit.resolve());
    host.clock().set(10.0);
    touch_track.automation_mode = 2;
  }

  void register_surface(FakeSurface& surface) {
    ASSERT_EQ(host.plugin_info().Register("csurf_inst", surface.instance()), 1);
  }
  void play() { api.Main_OnCommand(kCommandPlay, 0); }

  SimulatedHost host;
  ReaperApi api;
  SimEditApi edit;
  Track& touch_track = host.project().add_track("Touch");
  Track& read_track = host.project().add_track("Read");
  FakeSurface surface;
};

TEST_F(SurfacesTest, TouchIsAskedThroughTheHostSlotOfThisSystem) {
  register_surface(surface);
  surface.touch(touch_track.handle(), 0, true);
  play();
  host.run_timers();
  EXPECT_EQ(surface.calls(),
            (std::vector<int>{FakeSurface::kSetPlayStateSlot, FakeSurface::kRunSlot,
                              FakeSurface::kGetTouchStateSlot, FakeSurface::kGetTouchStateSlot,
                              FakeSurface::kSetSurfaceVolumeSlot}))
      << "the play state announced; Run, then volume and pan of the one track in touch mode; "
         "then the volume it writes announced";
  EXPECT_EQ(surface.touch_queries(), (std::vector<std::pair<MediaTrack*, int>>{
                                         {touch_track.handle(), 0}, {touch_track.handle(), 1}}));
  EXPECT_TRUE(touch_track.volume_automation.touched) << "the answer reached the host";
  EXPECT_FALSE(touch_track.pan_automation.touched);
}

#ifndef _WIN32
// On Linux the host's compiler lays out an ordinary C++ class; one with the surface's functions
// in the host's order must be called at the same slots as the hand-written table.
class OrdinarySurface {
 public:
  virtual ~OrdinarySurface() = default;
  virtual const char* GetTypeString() { return "TEST"; }
  virtual const char* GetDescString() { return "test"; }
  virtual const char* GetConfigString() { return ""; }
  virtual void CloseNoReset() {}
  virtual void Run() { ++runs; }
  virtual void SetTrackListChange() {}
  virtual void SetSurfaceVolume(MediaTrack*, double) { ++volumes; }
  virtual void SetSurfacePan(MediaTrack*, double) {}
  virtual void SetSurfaceMute(MediaTrack*, bool) {}
  virtual void SetSurfaceSelected(MediaTrack*, bool) {}
  virtual void SetSurfaceSolo(MediaTrack*, bool) {}
  virtual void SetSurfaceRecArm(MediaTrack*, bool) {}
  virtual void SetPlayState(bool, bool, bool) {}
  virtual void SetRepeatState(bool) {}
  virtual void SetTrackTitle(MediaTrack*, const char*) {}
  virtual bool GetTouchState(MediaTrack* track, int is_pan) {
    asked.emplace_back(track, is_pan);
    return is_pan == 0;
  }
  virtual void SetAutoMode(int) {}
  virtual void ResetCachedVolPanStates() {}
  virtual void OnTrackSelection(MediaTrack*) {}
  virtual bool IsKeyDown(int) { return false; }
  virtual int Extended(int, void*, void*, void*) { return 0; }

  int runs = 0;
  int volumes = 0;
  std::vector<std::pair<MediaTrack*, int>> asked;
};

TEST_F(SurfacesTest, AnOrdinaryClassIsCalledAtItsOwnSlotsOnLinux) {
  OrdinarySurface ordinary;
  ASSERT_EQ(host.register_item("csurf_inst", &ordinary), 1);
  play();
  host.run_timers();
  EXPECT_EQ(ordinary.runs, 1);
  EXPECT_EQ(ordinary.asked, (std::vector<std::pair<MediaTrack*, int>>{{touch_track.handle(), 0},
                                                                      {touch_track.handle(), 1}}));
  EXPECT_TRUE(touch_track.volume_automation.touched);
  EXPECT_EQ(ordinary.volumes, 1) << "the written volume announced by the cycle";
  edit.CSurf_SetSurfaceVolume(read_track.handle(), 0.5, nullptr);
  EXPECT_EQ(ordinary.volumes, 2);
  host.register_item("-csurf_inst", &ordinary);
}
#endif

TEST_F(SurfacesTest, AsksOnlyWhilePlayingAboutTracksInTouchModeByOwnModeOrOverride) {
  register_surface(surface);
  host.run_timers();
  EXPECT_TRUE(surface.touch_queries().empty()) << "stopped";
  play();
  api.Main_OnCommand(kCommandPause, 0);
  host.run_timers();
  EXPECT_TRUE(surface.touch_queries().empty()) << "paused";
  api.Main_OnCommand(kCommandPlay, 0);
  surface.clear();
  host.set_automation_override(2);  // every track in touch mode, the master included
  host.run_timers();
  EXPECT_EQ(surface.touch_queries().size(), 6u) << "master and two tracks, volume and pan";
  host.set_automation_override(1);
  surface.clear();
  host.run_timers();
  EXPECT_TRUE(surface.touch_queries().empty()) << "the override puts every track in read";
}

TEST_F(SurfacesTest, RegistrationAddsOnceAndRemoves) {
  const reaper_plugin_info_t record = host.plugin_info();
  EXPECT_EQ(record.Register("csurf_inst", surface.instance()), 1);
  EXPECT_EQ(record.Register("csurf_inst", surface.instance()), 0) << "already registered";
  EXPECT_EQ(record.Register("csurf_inst", nullptr), 0);
  EXPECT_EQ(host.surfaces().registered().size(), 1u);
  EXPECT_EQ(record.Register("-csurf_inst", surface.instance()), 1);
  EXPECT_EQ(record.Register("-csurf_inst", surface.instance()), 0);
  play();
  host.run_timers();
  EXPECT_TRUE(surface.calls().empty()) << "an unregistered surface is never called";
}

TEST_F(SurfacesTest, ChangesReachOtherSurfacesOnlyWhenAnnounced) {
  register_surface(surface);
  FakeSurface other;
  register_surface(other);
  MediaTrack* track = read_track.handle();

  api.SetMediaTrackInfo_Value(track, "D_VOL", 0.5);
  edit.CSurf_OnVolumeChangeEx(track, 0.4, false, false);
  edit.CSurf_OnMuteChangeEx(track, 1, false);
  for (const int slot : {FakeSurface::kSetSurfaceVolumeSlot, FakeSurface::kSetSurfaceMuteSlot}) {
    EXPECT_EQ(surface.count(slot), 0u) << "raw and surface setters announce nothing";
  }
  EXPECT_EQ(host.surfaces().notifications().total(), 0u);
  EXPECT_EQ(host.surfaces().surface_edit_queries(), 2u)
      << "a surface's fader edit asks every surface IsKeyDown and names the touched track";

  edit.CSurf_SetSurfaceVolume(track, 0.4, static_cast<IReaperControlSurface*>(surface.instance()));
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceVolumeSlot), 0u) << "the one to ignore";
  EXPECT_EQ(other.count(FakeSurface::kSetSurfaceVolumeSlot), 1u);
  edit.CSurf_SetSurfaceMute(track, true, nullptr);
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceMuteSlot), 1u);

  edit.SetTrackUIVolume(track, 0.3, false, false, 0);
  edit.SetTrackUIPan(track, 0.3, false, false, 0);
  edit.SetTrackUISolo(track, 1, 0);
  edit.SetTrackUIRecArm(track, 1, 0);
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceVolumeSlot), 0u)
      << "not observed: the harder answer tells nobody of the mixer's volume and pan";
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfacePanSlot), 0u);
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceRecArmSlot), 1u) << "record arm: at once";
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceSoloSlot), 0u) << "solo: at the next cycle";
  host.run_timers();
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceSoloSlot), 1u);
  const SurfaceNotifications& told = host.surfaces().notifications();
  EXPECT_EQ(told.volume, 1u);
  EXPECT_EQ(told.mute, 1u);
  EXPECT_EQ(told.total(), 4u);

  host.set_unverified(UnverifiedFacts::kinder);
  edit.SetTrackUIVolume(track, 0.2, false, false, 0);
  EXPECT_EQ(other.count(FakeSurface::kSetSurfaceVolumeSlot), 2u) << "the kinder answer tells";
}

TEST_F(SurfacesTest, SelectionChangesAreAnnouncedByTheHostOncePerTrack) {
  register_surface(surface);
  Track& second = host.project().add_track("Second");
  read_track.selected = 1.0;
  host.project().master().selected = 1.0;
  edit.SetOnlyTrackSelected(second.handle());
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceSelectedSlot), 3u)
      << "the track selected, the one and the master deselected";
  edit.SetOnlyTrackSelected(second.handle());
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceSelectedSlot), 3u) << "nothing changed";
  edit.CSurf_OnSelectedChange(second.handle(), 0);
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceSelectedSlot), 4u);
}

}  // namespace
}  // namespace tallywick::sim
