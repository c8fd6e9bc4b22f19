// Control surfaces in the simulated host: registration, the slots the host calls on each system
// (this program also runs in the Windows build under Wine), touch queries while playing and the
// announcements of changes.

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

// Registers recording surfaces with a simulated host, moves the transport and the tracks through
// the API, and then runs the host's timers, where one run_timers() call is one cycle. In a cycle
// the host may ask each surface whether a volume or pan is touched; the answer goes into the
// track's automation state, and a value written from it is announced back to the surfaces. Polling
// needs an order of calls: start playback, move a value with a surface setter, then run a cycle.
// UnverifiedFacts selects which of two assumed behaviours the host shows where the real one is not
// established.
class SurfacesTest : public testing::Test {
 public:  // the table rows below act through it
  SurfacesTest() {
    api.resolve(&SimulatedHost::get_func);
    // A constructor cannot use the fatal ASSERT macros, which return from the function, so a
    // failed resolve is only reported here.
    EXPECT_TRUE(edit.resolve());
    host.clock().set(10.0);
    // Mode 2 is Touch, which makes this the track that acts on touch answers; read_track keeps its
    // default mode and serves as the contrast.
    touch_track.automation_mode = 2;
  }

  void register_surface(FakeSurface& surface) {
    ASSERT_EQ(host.plugin_info().Register("csurf_inst", surface.instance()), 1);
  }
  void play() { api.Main_OnCommand(kCommandPlay, 0); }

  SimulatedHost host;
  ReaperApi api;
  SimEditApi edit;
  // Both references point into the host's project, so they must be declared after host. Members
  // are initialised in this order, which puts Touch before Read in the project, and the expected
  // query lists rely on that.
  Track& touch_track = host.project().add_track("Touch");
  Track& read_track = host.project().add_track("Read");
  FakeSurface surface;
};

TEST_F(SurfacesTest, TouchIsAskedThroughTheHostSlotOfThisSystem) {
  register_surface(surface);
  surface.touch(touch_track.handle(), 0, true);
  play();
  edit.CSurf_OnVolumeChangeEx(read_track.handle(), 0.5, false, false);  // starts the polling
  // Drops the calls logged so far so that only the next cycle is compared. The touch set above
  // survives: the surface still answers with it.
  surface.clear();
  host.run_timers();
  EXPECT_EQ(surface.calls(),
            (std::vector<int>{FakeSurface::kGetTouchStateSlot, FakeSurface::kGetTouchStateSlot,
                              FakeSurface::kGetTouchStateSlot, FakeSurface::kGetTouchStateSlot,
                              FakeSurface::kGetTouchStateSlot, FakeSurface::kGetTouchStateSlot,
                              FakeSurface::kRunSlot, FakeSurface::kSetSurfaceVolumeSlot}))
      << "volume and pan of the master and of each track, then Run, then the volume the touch "
         "track writes announced";
  MediaTrack* master = host.project().master().handle();
  // Three tracks with two queries each make the six: the master first, then the project's tracks
  // in order, with 0 for volume before 1 for pan.
  EXPECT_EQ(surface.touch_queries(),
            (std::vector<std::pair<MediaTrack*, int>>{{master, 0},
                                                      {master, 1},
                                                      {touch_track.handle(), 0},
                                                      {touch_track.handle(), 1},
                                                      {read_track.handle(), 0},
                                                      {read_track.handle(), 1}}));
  EXPECT_TRUE(touch_track.volume_automation.touched) << "the answer reached the host";
  EXPECT_FALSE(touch_track.pan_automation.touched);
}

#ifndef _WIN32
// On Linux the host's compiler lays out an ordinary C++ class; one with the surface's functions
// in the host's order must be called at the same slots as the hand-written table.
class OrdinarySurface {
 public:
  // The declaration order is the contract here, because the host calls by slot number. Under the
  // Linux C++ ABI a virtual destructor takes two slots, so GetTypeString sits at slot 2. Adding,
  // removing or reordering a virtual function shifts every later one.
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
  // Claims volume as touched on whichever track is asked about and pan on none, so it is the
  // track's mode that decides whether the answer has an effect.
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
  // Passes the bare object address, as the class shares no base with the host's surface type; the
  // host can reach it only through its table of virtual functions.
  ASSERT_EQ(host.register_item("csurf_inst", &ordinary), 1);
  play();
  edit.CSurf_OnPanChangeEx(read_track.handle(), 0.5, false, false);  // starts the polling
  host.run_timers();
  EXPECT_EQ(ordinary.runs, 1);
  ASSERT_EQ(ordinary.asked.size(), 6u) << "the master and two tracks, volume and pan";
  // Entries 0 and 1 are the master's volume and pan, so the first track starts at 2. The size
  // check above is fatal to keep these reads in range.
  EXPECT_EQ(ordinary.asked[2], (std::pair<MediaTrack*, int>{touch_track.handle(), 0}));
  EXPECT_EQ(ordinary.asked[3], (std::pair<MediaTrack*, int>{touch_track.handle(), 1}));
  EXPECT_TRUE(touch_track.volume_automation.touched);
  EXPECT_EQ(ordinary.volumes, 1) << "the written volume announced by the cycle";
  // This setter announces at once, without a cycle, and the null last argument leaves no surface
  // out, so the count goes from 1 to 2.
  edit.CSurf_SetSurfaceVolume(read_track.handle(), 0.5, nullptr);
  EXPECT_EQ(ordinary.volumes, 2);
  // The surface is a local that dies before the fixture's host, so it is removed while the pointer
  // is still valid.
  host.register_item("-csurf_inst", &ordinary);
}
#endif

// When the host asks about touch: only once a surface setter moved a volume or pan while
// playing (the mixer's setters only where the unverified answer is the kinder one), and no longer
// once playback stops or pauses.
struct PollingRow {
  const char* name;
  UnverifiedFacts facts;
  std::function<void(SurfacesTest&)> steps;  // playback is started by the steps
  bool polling;                              // the host asks at the next cycle
};

class TouchPollingTest : public SurfacesTest, public testing::WithParamInterface<PollingRow> {};

TEST_P(TouchPollingTest, StartsAndEndsAsTheHostDoes) {
  const PollingRow& row = GetParam();
  // Has to come before the steps, since the setters they call behave according to this choice.
  host.set_unverified(row.facts);
  register_surface(surface);
  surface.touch(touch_track.handle(), 0, true);
  row.steps(*this);
  // Some rows already ran polled cycles in their steps; clearing makes the query count below cover
  // the final cycle alone.
  surface.clear();
  host.run_timers();
  EXPECT_EQ(host.touch_polling().active(), row.polling);
  // The master and both tracks, volume and pan, whatever their modes.
  EXPECT_EQ(surface.touch_queries().size(), row.polling ? 6u : 0u);
  // In the rows that end polling after a cycle, the touch had already been taken, so false here
  // also shows that it is let go when polling ends.
  EXPECT_EQ(touch_track.volume_automation.touched, row.polling)
      << "Touch writes only while the host asks";
  EXPECT_FALSE(read_track.volume_automation.touched) << "only Touch mode takes the answers";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TouchPollingTest,
    testing::Values(
        PollingRow{"nothing_moved", UnverifiedFacts::harder, [](SurfacesTest& t) { t.play(); },
                   false},
        PollingRow{"surface_volume_while_playing", UnverifiedFacts::harder,
                   [](SurfacesTest& t) {
                     t.play();
                     t.edit.CSurf_OnVolumeChangeEx(t.read_track.handle(), 0.5, false, false);
                   },
                   true},
        PollingRow{"surface_pan_while_playing", UnverifiedFacts::harder,
                   [](SurfacesTest& t) {
                     t.play();
                     t.edit.CSurf_OnPanChangeEx(t.read_track.handle(), -0.5, false, false);
                   },
                   true},
        PollingRow{"surface_volume_while_stopped", UnverifiedFacts::harder,
                   [](SurfacesTest& t) {
                     // The volume moves before playback starts, and starting playback later does
                     // not make up for it.
                     t.edit.CSurf_OnVolumeChangeEx(t.read_track.handle(), 0.5, false, false);
                     t.play();
                   },
                   false},
        PollingRow{"surface_volume_while_paused", UnverifiedFacts::harder,
                   [](SurfacesTest& t) {
                     // The pause command toggles: the first call pauses and the second resumes.
                     // The move in between counts as little as one made while stopped.
                     t.play();
                     t.api.Main_OnCommand(kCommandPause, 0);
                     t.edit.CSurf_OnVolumeChangeEx(t.read_track.handle(), 0.5, false, false);
                     t.api.Main_OnCommand(kCommandPause, 0);
                   },
                   false},
        PollingRow{"surface_setter_that_moves_nothing", UnverifiedFacts::harder,
                   [](SurfacesTest& t) {
                     t.play();
                     // The track already has volume 1.0, so the setter changes nothing. Calling a
                     // surface setter is not enough; the value has to move.
                     t.edit.CSurf_OnVolumeChangeEx(t.read_track.handle(), 1.0, false, false);
                   },
                   false},
        PollingRow{"raw_write_while_playing", UnverifiedFacts::harder,
                   [](SurfacesTest& t) {
                     t.play();
                     // Moves the same value by the same amount as the surface row, which shows
                     // that the route of the change matters and not the change itself.
                     t.api.SetMediaTrackInfo_Value(t.read_track.handle(), "D_VOL", 0.5);
                   },
                   false},
        PollingRow{"mixer_setters_while_playing_harder", UnverifiedFacts::harder,
                   [](SurfacesTest& t) {
                     t.play();
                     // Both mixer setters share one row because neither may start polling under
                     // the harder answer. The kinder rows below try them one at a time, so that
                     // each has to start it alone.
                     t.edit.SetTrackUIVolume(t.read_track.handle(), 0.5, false, false, 0);
                     t.edit.SetTrackUIPan(t.read_track.handle(), 0.5, false, true, 0);
                   },
                   false},
        PollingRow{"mixer_volume_while_playing_kinder", UnverifiedFacts::kinder,
                   [](SurfacesTest& t) {
                     t.play();
                     t.edit.SetTrackUIVolume(t.read_track.handle(), 0.5, false, false, 0);
                   },
                   true},
        PollingRow{"mixer_pan_while_playing_kinder", UnverifiedFacts::kinder,
                   [](SurfacesTest& t) {
                     t.play();
                     t.edit.SetTrackUIPan(t.read_track.handle(), 0.5, false, false, 0);
                   },
                   true},
        PollingRow{"playback_stopped_and_started_again", UnverifiedFacts::kinder,
                   [](SurfacesTest& t) {
                     t.play();
                     t.edit.CSurf_OnVolumeChangeEx(t.read_track.handle(), 0.5, false, false);
                     // Runs one polled cycle so that there is a touch to end. No cycle runs
                     // between Stop and Play, so the new playback must not inherit polling even
                     // though no cycle saw the host stopped.
                     t.host.run_timers();
                     t.api.Main_OnCommand(kCommandStop, 0);
                     t.play();
                   },
                   false},
        PollingRow{"playback_paused_and_resumed", UnverifiedFacts::kinder,
                   [](SurfacesTest& t) {
                     t.play();
                     t.edit.CSurf_OnVolumeChangeEx(t.read_track.handle(), 0.5, false, false);
                     t.host.run_timers();
                     t.api.Main_OnCommand(kCommandPause, 0);
                     // Here a cycle does run while paused, unlike in the stop row. Resuming does
                     // not bring polling back; it would take another move.
                     t.host.run_timers();
                     t.api.Main_OnCommand(kCommandPause, 0);
                   },
                   false},
        PollingRow{"another_project_made_current", UnverifiedFacts::kinder,
                   [](SurfacesTest& t) {
                     t.play();
                     t.edit.CSurf_OnVolumeChangeEx(t.read_track.handle(), 0.5, false, false);
                     t.host.run_timers();
                     t.host.add_project(nullptr);
                     // Leaving the project ends its polling for good: when the project is current
                     // again at the check, nothing is asked.
                     t.host.switch_project(1);
                     t.host.switch_project(0);
                   },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfacesTest, PollingGoesOnUntilPlaybackStopsAndCountsWhatItAsked) {
  register_surface(surface);
  play();
  edit.CSurf_OnVolumeChangeEx(read_track.handle(), 0.5, false, false);
  // A second move while polling is already active must not count as another start.
  edit.CSurf_OnVolumeChangeEx(read_track.handle(), 0.25, false, false);
  for (int k = 0; k < 3; ++k) host.run_timers();
  EXPECT_EQ(host.touch_polling().starts(), 1u) << "started once";
  EXPECT_EQ(host.touch_polling().polled_cycles(), 3u) << "asked at every cycle since";
  EXPECT_EQ(host.surfaces().touch_queries(), 18u);
  // Overrides the mode of all tracks with Read. The host still asks its six questions, so the
  // total goes from 3 × 6 = 18 to 24; the mode governs the use of the answers, not the asking.
  host.set_automation_override(kAutomationRead);
  host.run_timers();
  EXPECT_EQ(host.surfaces().touch_queries(), 24u) << "asked whatever the tracks' modes";
  api.Main_OnCommand(kCommandStop, 0);
  // This cycle comes after Stop and adds nothing, so both counters stay at four cycles and 24
  // queries.
  host.run_timers();
  EXPECT_FALSE(host.touch_polling().active());
  EXPECT_EQ(host.touch_polling().polled_cycles(), 4u);
  EXPECT_EQ(host.surfaces().touch_queries(), 24u);
}

TEST_F(SurfacesTest, RegistrationAddsOnceAndRemoves) {
  const reaper_plugin_info_t record = host.plugin_info();
  EXPECT_EQ(record.Register("csurf_inst", surface.instance()), 1);
  // A repeated registration returns 0 and leaves the list at one entry, so a single removal is
  // enough and a second removal returns 0 too.
  EXPECT_EQ(record.Register("csurf_inst", surface.instance()), 0) << "already registered";
  EXPECT_EQ(record.Register("csurf_inst", nullptr), 0);
  EXPECT_EQ(host.surfaces().registered().size(), 1u);
  EXPECT_EQ(record.Register("-csurf_inst", surface.instance()), 1);
  EXPECT_EQ(record.Register("-csurf_inst", surface.instance()), 0);
  play();
  // A cycle during playback would call Run on a registered surface. The log was never cleared, so
  // its being empty also means that registering and removing made no logged calls.
  host.run_timers();
  EXPECT_TRUE(surface.calls().empty()) << "an unregistered surface is never called";
}

// What a surface's volume edit keeps of an absolute value (a float's precision under the harder
// answer, the value under the kinder one), and the track it names the last touched one.
TEST_F(SurfacesTest, ASurfaceVolumeEditKeepsItsValueByTheAnswerAndNamesItsTrack) {
  EXPECT_EQ(host.surfaces().last_touched_track(), nullptr);
  for (const UnverifiedFacts facts : {UnverifiedFacts::harder, UnverifiedFacts::kinder}) {
    host.set_unverified(facts);
    // Each pass edits a different track, so the second one has to replace the last touched track
    // and cannot pass on the value left by the first.
    MediaTrack* const track =
        facts == UnverifiedFacts::harder ? read_track.handle() : touch_track.handle();
    edit.CSurf_OnVolumeChangeEx(track, 0.7, false, false);
    // The comparison is exact: 0.7 stored as a float and widened again is about 0.69999999, which
    // differs from the double 0.7.
    EXPECT_EQ(api.GetMediaTrackInfo_Value(track, "D_VOL"),
              facts == UnverifiedFacts::harder ? static_cast<double>(0.7f) : 0.7);
    EXPECT_EQ(host.surfaces().last_touched_track(), track);
  }
}

TEST_F(SurfacesTest, ChangesReachOtherSurfacesOnlyWhenAnnounced) {
  register_surface(surface);
  // Two surfaces are needed to tell a surface left out of an announcement from one that still
  // receives it.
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

  // The last argument names the surface to skip, normally the one where the change came from, so
  // that it does not get its own move back.
  edit.CSurf_SetSurfaceVolume(track, 0.4, static_cast<IReaperControlSurface*>(surface.instance()));
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceVolumeSlot), 0u) << "the one to ignore";
  EXPECT_EQ(other.count(FakeSurface::kSetSurfaceVolumeSlot), 1u);
  edit.CSurf_SetSurfaceMute(track, true, nullptr);
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceMuteSlot), 1u);

  // The four mixer setters differ in when they announce: record arm does so inside the call, solo
  // waits for a cycle, and volume and pan stay silent under the harder answer.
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
  // These counters count announcements, not surfaces called: the mute had two surfaces registered
  // and counts once. Volume, mute, record arm and solo give the total of 4.
  const SurfaceNotifications& told = host.surfaces().notifications();
  EXPECT_EQ(told.volume, 1u);
  EXPECT_EQ(told.mute, 1u);
  EXPECT_EQ(told.total(), 4u);

  host.set_unverified(UnverifiedFacts::kinder);
  // The same mixer call that was silent above is announced now, which takes the other surface from
  // 1 to 2.
  edit.SetTrackUIVolume(track, 0.2, false, false, 0);
  EXPECT_EQ(other.count(FakeSurface::kSetSurfaceVolumeSlot), 2u) << "the kinder answer tells";
}

TEST_F(SurfacesTest, SelectionChangesAreAnnouncedByTheHostOncePerTrack) {
  register_surface(surface);
  Track& second = host.project().add_track("Second");
  // Sets the selection directly in the project's data, which announces nothing, so the count below
  // starts from zero.
  read_track.selected = 1.0;
  host.project().master().selected = 1.0;
  // Three states flip: Second turns on, Read and the master turn off. The Touch track was not
  // selected, so no call is made for it.
  edit.SetOnlyTrackSelected(second.handle());
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceSelectedSlot), 3u)
      << "the track selected, the one and the master deselected";
  edit.SetOnlyTrackSelected(second.handle());
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceSelectedSlot), 3u) << "nothing changed";
  // Unlike the surface setters for volume and mute, this one does lead to an announcement, here
  // for the single track it deselects.
  edit.CSurf_OnSelectedChange(second.handle(), 0);
  EXPECT_EQ(surface.count(FakeSurface::kSetSurfaceSelectedSlot), 4u);
}

}  // namespace
}  // namespace tallywick::sim
