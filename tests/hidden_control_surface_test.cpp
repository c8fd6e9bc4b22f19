// The hidden control surface as the host calls it: through a C++ interface declared the way the
// host's compiler lays it out on this system. On Linux and macOS that is a class with a virtual
// destructor (two table slots under the Itanium ABI); on Windows the host's compiler gives the
// destructor one slot, which MinGW reproduces for a class whose first virtual function is an
// ordinary placeholder instead of a destructor. Calling through this declaration is calling as
// the host does: a table one slot off in either direction answers the wrong function.

#include "host/hidden_control_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace tallywick {
namespace {

// The host's control-surface interface, in the host's order.
class HostControlSurface {
 public:
#ifdef _WIN32
  virtual void* scalar_deleting_destructor(unsigned int flags) = 0;
#else
  virtual ~HostControlSurface() = default;
#endif
  virtual const char* GetTypeString() = 0;
  virtual const char* GetDescString() = 0;
  virtual const char* GetConfigString() = 0;
  virtual void CloseNoReset() = 0;
  virtual void Run() = 0;
  virtual void SetTrackListChange() = 0;
  virtual void SetSurfaceVolume(MediaTrack* track, double volume) = 0;
  virtual void SetSurfacePan(MediaTrack* track, double pan) = 0;
  virtual void SetSurfaceMute(MediaTrack* track, bool mute) = 0;
  virtual void SetSurfaceSelected(MediaTrack* track, bool selected) = 0;
  virtual void SetSurfaceSolo(MediaTrack* track, bool solo) = 0;
  virtual void SetSurfaceRecArm(MediaTrack* track, bool armed) = 0;
  virtual void SetPlayState(bool play, bool pause, bool rec) = 0;
  virtual void SetRepeatState(bool repeat) = 0;
  virtual void SetTrackTitle(MediaTrack* track, const char* title) = 0;
  virtual bool GetTouchState(MediaTrack* track, int is_pan) = 0;
  virtual void SetAutoMode(int mode) = 0;
  virtual void ResetCachedVolPanStates() = 0;
  virtual void OnTrackSelection(MediaTrack* track) = 0;
  virtual bool IsKeyDown(int key) = 0;
  virtual int Extended(int call, void* parm1, void* parm2, void* parm3) = 0;
};

// What the touch query was asked, and what it answers.
struct TouchProbe {
  MediaTrack* held_track = nullptr;
  int held_control = -1;
  int questions = 0;
  MediaTrack* last_track = nullptr;
  int last_is_pan = -1;
};

bool probe_touch(void* context, MediaTrack* track, int is_pan) {
  auto* probe = static_cast<TouchProbe*>(context);
  ++probe->questions;
  probe->last_track = track;
  probe->last_is_pan = is_pan;
  return track == probe->held_track && is_pan == probe->held_control;
}

// The host calls an object it did not compile: the sanitizer's check of the dynamic type
// would refuse a table without type information, which the host never looks at.
#if defined(__GNUC__)
#define TALLYWICK_CALLED_AS_THE_HOST __attribute__((no_sanitize("undefined")))
#else
#define TALLYWICK_CALLED_AS_THE_HOST
#endif

HostControlSurface* as_host_sees_it(HiddenControlSurface& surface) {
  return reinterpret_cast<HostControlSurface*>(surface.instance());
}

TALLYWICK_CALLED_AS_THE_HOST std::string text_or_null(const char* text) {
  return text != nullptr ? std::string(text) : std::string("(null)");
}

// The first three named slots, asked before any other: three different texts show a table
// shifted either way before a shifted call could reach past its end.
struct Texts {
  std::string type, description, configuration;
};
TALLYWICK_CALLED_AS_THE_HOST Texts texts(HostControlSurface* host_view) {
  return {text_or_null(host_view->GetTypeString()), text_or_null(host_view->GetDescString()),
          text_or_null(host_view->GetConfigString())};
}

TALLYWICK_CALLED_AS_THE_HOST void call_every_slot(HostControlSurface* host_view, MediaTrack* track,
                                                  std::string& type, std::string& description,
                                                  std::string& configuration, bool& touch_volume,
                                                  bool& touch_pan, bool& touch_width, int& extended,
                                                  bool& key_down) {
  type = text_or_null(host_view->GetTypeString());
  description = text_or_null(host_view->GetDescString());
  configuration = text_or_null(host_view->GetConfigString());
  host_view->Run();
  host_view->SetTrackListChange();
  host_view->SetSurfaceVolume(track, 0.5);
  host_view->SetSurfacePan(track, -0.25);
  host_view->SetSurfaceMute(track, true);
  host_view->SetSurfaceSelected(track, true);
  host_view->SetSurfaceSolo(track, false);
  host_view->SetSurfaceRecArm(track, true);
  host_view->SetPlayState(true, false, false);
  host_view->SetRepeatState(true);
  host_view->SetTrackTitle(track, "Vocals");
  touch_volume = host_view->GetTouchState(track, 0);
  touch_pan = host_view->GetTouchState(track, 1);
  touch_width = host_view->GetTouchState(track, 2);
  host_view->SetAutoMode(2);
  host_view->ResetCachedVolPanStates();
  host_view->OnTrackSelection(track);
  key_down = host_view->IsKeyDown(1);
  extended = host_view->Extended(0x00080001, nullptr, nullptr, nullptr);
  host_view->CloseNoReset();
}

TEST(HiddenControlSurfaceTest, EverySlotAnswersAsTheHostExpectsThroughItsOwnLayout) {
  TouchProbe probe;
  MediaTrack* const vocals = reinterpret_cast<MediaTrack*>(&probe.held_track);
  probe.held_track = vocals;
  probe.held_control = 0;
  HiddenControlSurface surface(&probe_touch, &probe);
  const Texts first = texts(as_host_sees_it(surface));
  ASSERT_EQ(first.type, "TALLYWICK");
  ASSERT_EQ(first.description, "TALLYWICK console touch");
  ASSERT_EQ(first.configuration, "");

  std::string type, description, configuration;
  bool touch_volume = false, touch_pan = true, touch_width = true, key_down = true;
  int extended = -1;
  call_every_slot(as_host_sees_it(surface), vocals, type, description, configuration, touch_volume,
                  touch_pan, touch_width, extended, key_down);

  EXPECT_EQ(type, "TALLYWICK");
  EXPECT_EQ(description, "TALLYWICK console touch");
  EXPECT_EQ(configuration, "");
  EXPECT_TRUE(touch_volume) << "the held fader";
  EXPECT_FALSE(touch_pan);
  EXPECT_FALSE(touch_width);
  EXPECT_EQ(probe.questions, 3) << "only GetTouchState asks; the other slots do nothing";
  EXPECT_EQ(probe.last_track, vocals);
  EXPECT_EQ(probe.last_is_pan, 2);
  EXPECT_FALSE(key_down);
  EXPECT_EQ(extended, 0) << "no extended call is supported";
  // Each call counted under its own name, through the host's slot order.
  const HiddenControlSurface::Calls& calls = surface.calls();
  EXPECT_EQ(calls.touch_questions, 3u);
  EXPECT_EQ(calls.touched_answers, 1u) << "the held fader only";
  EXPECT_EQ(calls.volume, 1u);
  EXPECT_EQ(calls.pan, 1u);
  EXPECT_EQ(calls.mute, 1u);
  EXPECT_EQ(calls.selected, 1u);
  EXPECT_EQ(calls.solo, 1u);
  EXPECT_EQ(calls.record_arm, 1u);
  EXPECT_EQ(calls.extended, 1u);
}

TEST(HiddenControlSurfaceTest, TouchFollowsTheQueryForPanToo) {
  TouchProbe probe;
  MediaTrack* const bass = reinterpret_cast<MediaTrack*>(&probe.last_track);
  probe.held_track = bass;
  probe.held_control = 1;
  HiddenControlSurface surface(&probe_touch, &probe);
  HostControlSurface* const host_view = as_host_sees_it(surface);

  std::string type, description, configuration;
  bool touch_volume = true, touch_pan = false, touch_width = true, key_down = true;
  int extended = -1;
  call_every_slot(host_view, bass, type, description, configuration, touch_volume, touch_pan,
                  touch_width, extended, key_down);
  EXPECT_FALSE(touch_volume);
  EXPECT_TRUE(touch_pan);

  call_every_slot(host_view, nullptr, type, description, configuration, touch_volume, touch_pan,
                  touch_width, extended, key_down);
  EXPECT_FALSE(touch_pan) << "another track is not held";
}

TEST(HiddenControlSurfaceTest, WithoutQueryNothingIsHeld) {
  HiddenControlSurface surface(nullptr, nullptr);
  std::string type, description, configuration;
  bool touch_volume = true, touch_pan = true, touch_width = true, key_down = true;
  int extended = -1;
  call_every_slot(as_host_sees_it(surface), nullptr, type, description, configuration, touch_volume,
                  touch_pan, touch_width, extended, key_down);
  EXPECT_FALSE(touch_volume);
  EXPECT_FALSE(touch_pan);
  EXPECT_EQ(type, "TALLYWICK");
}

// What the listener heard, in order.
struct HeardChanges {
  std::vector<HostChange> changes;
};

void hear_change(void* context, const HostChange& change) {
  static_cast<HeardChanges*>(context)->changes.push_back(change);
}

struct ExtendedCall {
  int call;
  HostChangeKind kind;
  int index;
  int param;
  double value;
};

TALLYWICK_CALLED_AS_THE_HOST int call_extended(HostControlSurface* host_view, int call,
                                               MediaTrack* track, int* number, double* value) {
  return host_view->Extended(call, track, number, value);
}

TALLYWICK_CALLED_AS_THE_HOST void announce_everything(HostControlSurface* host_view,
                                                      MediaTrack* track) {
  host_view->SetTrackListChange();
  host_view->SetSurfaceVolume(track, 0.5);
  host_view->SetSurfacePan(track, -0.25);
  host_view->SetSurfaceMute(track, true);
  host_view->SetSurfaceSelected(track, true);
  host_view->SetSurfaceSolo(track, false);
  host_view->SetSurfaceRecArm(track, true);
  host_view->SetPlayState(true, false, false);
  host_view->SetRepeatState(true);
  host_view->SetTrackTitle(track, "Vocals");
  host_view->OnTrackSelection(track);
  host_view->SetAutoMode(2);
  host_view->ResetCachedVolPanStates();
  host_view->Run();
}

TEST(HiddenControlSurfaceTest, AnnouncementsGoToTheListenerAsTheyCome) {
  HeardChanges heard;
  MediaTrack* const vocals = reinterpret_cast<MediaTrack*>(&heard);
  HiddenControlSurface surface(nullptr, &heard, &hear_change);
  announce_everything(as_host_sees_it(surface), vocals);

  const HostChangeKind expected[] = {
      HostChangeKind::track_list,       HostChangeKind::track_volume,
      HostChangeKind::track_pan,        HostChangeKind::track_mute,
      HostChangeKind::track_selected,   HostChangeKind::track_solo,
      HostChangeKind::track_record_arm, HostChangeKind::play_state,
      HostChangeKind::repeat_state,     HostChangeKind::track_title,
      HostChangeKind::track_selection,
  };
  ASSERT_EQ(heard.changes.size(), std::size(expected)) << "mode, cache reset and Run tell nothing";
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(heard.changes[i].kind, expected[i]) << i;
    EXPECT_EQ(heard.changes[i].track, i == 0 || expected[i] == HostChangeKind::play_state ||
                                              expected[i] == HostChangeKind::repeat_state
                                          ? nullptr
                                          : vocals)
        << i;
  }
  EXPECT_EQ(heard.changes[1].value, 0.5);
  EXPECT_EQ(heard.changes[2].value, -0.25);
  EXPECT_EQ(heard.changes[3].value, 1.0);
}

// The host's extended calls carry a track, a number behind a pointer and a value behind another;
// each answers 0 ("not supported"), passed on or not.
TEST(HiddenControlSurfaceTest, ExtendedCallsArePassedOnAndStillUnsupported) {
  const ExtendedCall calls[] = {
      {0x00010005, HostChangeKind::send_volume, 2, -1, 0.5},
      {0x00010006, HostChangeKind::send_pan, 2, -1, 0.5},
      {0x00010010, HostChangeKind::receive_volume, 2, -1, 0.5},
      {0x00010011, HostChangeKind::receive_pan, 2, -1, 0.5},
      {0x0001000E, HostChangeKind::track_pan, -1, -1, std::nan("")},
      {0x00010007, HostChangeKind::fx_enabled, 2, -1, 1.0},
      {0x00010008, HostChangeKind::fx_param, 3, 7, 0.5},
      {0x00010013, HostChangeKind::fx_chain, -1, -1, std::nan("")},
      {0x00010015, HostChangeKind::fx_preset, 2, -1, std::nan("")},
      {0x00010016, HostChangeKind::fx_param_info, 2, -1, std::nan("")},
  };
  HeardChanges heard;
  MediaTrack* const bass = reinterpret_cast<MediaTrack*>(&heard);
  HiddenControlSurface surface(nullptr, &heard, &hear_change);
  for (const ExtendedCall& call : calls) {
    SCOPED_TRACE(call.call);
    heard.changes.clear();
    int number = call.kind == HostChangeKind::fx_param ? (3 << 16) | 7 : 2;
    double value = 0.5;
    EXPECT_EQ(call_extended(as_host_sees_it(surface), call.call, bass, &number, &value), 0);
    ASSERT_EQ(heard.changes.size(), 1u);
    const HostChange& change = heard.changes[0];
    EXPECT_EQ(change.kind, call.kind);
    EXPECT_EQ(change.track, bass);
    EXPECT_EQ(change.index, call.index);
    EXPECT_EQ(change.param, call.param);
    if (std::isnan(call.value)) {
      EXPECT_TRUE(std::isnan(change.value));
    } else {
      EXPECT_EQ(change.value, call.value);
    }
  }

  // Null pointers where the host passes numbers read as "not given"; a bypassed FX is a null
  // third argument.
  heard.changes.clear();
  EXPECT_EQ(call_extended(as_host_sees_it(surface), 0x00010007, bass, nullptr, nullptr), 0);
  ASSERT_EQ(heard.changes.size(), 1u);
  EXPECT_EQ(heard.changes[0].index, -1);
  EXPECT_EQ(heard.changes[0].value, 0.0);

  // Calls it does not pass on (touch width, last touched track, markers, reset) tell nothing.
  heard.changes.clear();
  for (const int call : {0x00080001, 0x0001000C, 0x00010014, 0x0001FFFF, 0}) {
    EXPECT_EQ(call_extended(as_host_sees_it(surface), call, bass, nullptr, nullptr), 0);
  }
  EXPECT_TRUE(heard.changes.empty());
  // The last touched track is counted, with the track it named (the edit check compares it).
  EXPECT_EQ(surface.calls().last_touched, 1u);
  EXPECT_EQ(surface.calls().last_touched_track, bass);
}

TALLYWICK_CALLED_AS_THE_HOST bool touch_state(HostControlSurface* host_view, MediaTrack* track,
                                              int is_pan) {
  return host_view->GetTouchState(track, is_pan);
}

// The module's teardown detaches the surface before the objects its query reads are destroyed:
// a host that still calls it afterwards hears "nothing held" and reaches nothing else.
TEST(HiddenControlSurfaceTest, ADetachedSurfaceNoLongerAsksItsQuery) {
  TouchProbe probe;
  MediaTrack* const bass = reinterpret_cast<MediaTrack*>(&probe.last_track);
  probe.held_track = bass;
  probe.held_control = 0;
  HeardChanges heard;
  HiddenControlSurface surface(&probe_touch, &probe, &hear_change);
  HostControlSurface* const host_view = as_host_sees_it(surface);
  EXPECT_TRUE(touch_state(host_view, bass, 0));
  const int asked = probe.questions;

  surface.detach();
  EXPECT_FALSE(touch_state(host_view, bass, 0));
  EXPECT_EQ(probe.questions, asked);
  announce_everything(host_view, bass);
  EXPECT_TRUE(heard.changes.empty()) << "nothing passed on";
  EXPECT_EQ(texts(host_view).type, "TALLYWICK") << "the rest still answers";
}

}  // namespace
}  // namespace tallywick
