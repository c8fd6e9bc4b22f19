#pragma once

// The control surfaces registered with Register("csurf_inst", surface), called the way the host
// calls them: a surface is a C++ object whose first member points to its table of virtual
// functions, and the host calls slot N of that table with the object as the first argument.
//
// The slot order is the host compiler's. On Linux and macOS (the Itanium C++ ABI) the
// destructor takes two slots, so GetTypeString is slot 2 and GetTouchState slot 17; on Windows
// (Microsoft's ABI) the destructor takes one, so GetTouchState is slot 16. The simulator picks
// the order of the system it is built for, as the host it stands in for would have it.

#include <cstdint>
#include <functional>
#include <vector>

#include "host/reaper_types.h"

namespace tallywick::sim {

// The surface's functions after the destructor, in the host's order.
enum class SurfaceFunction {
  GetTypeString,
  GetDescString,
  GetConfigString,
  CloseNoReset,
  Run,
  SetTrackListChange,
  SetSurfaceVolume,
  SetSurfacePan,
  SetSurfaceMute,
  SetSurfaceSelected,
  SetSurfaceSolo,
  SetSurfaceRecArm,
  SetPlayState,
  SetRepeatState,
  SetTrackTitle,
  GetTouchState,
  SetAutoMode,
  ResetCachedVolPanStates,
  OnTrackSelection,
  IsKeyDown,
  Extended,
};

// Table slots the destructor takes on the system the simulator is built for.
#ifdef _WIN32
inline constexpr int kSurfaceDestructorSlots = 1;
#else
inline constexpr int kSurfaceDestructorSlots = 2;
#endif

// Extended's call for "this track was touched last".
inline constexpr int kSurfaceExtSetLastTouchedTrack = 0x0001000C;

constexpr int surface_slot(SurfaceFunction function) {
  return kSurfaceDestructorSlots + static_cast<int>(function);
}

// How often the host announced a change to the surfaces (CSurf_SetSurface* calls and the
// announcements of the host's own user-interface edits), however many surfaces are registered.
// total() counts the six strip announcements; the others are counted beside them.
struct SurfaceNotifications {
  std::uint64_t volume = 0;
  std::uint64_t pan = 0;
  std::uint64_t mute = 0;
  std::uint64_t selected = 0;
  std::uint64_t solo = 0;
  std::uint64_t record_arm = 0;
  std::uint64_t track_list = 0;
  std::uint64_t play_state = 0;
  std::uint64_t title = 0;
  std::uint64_t track_selection = 0;
  std::uint64_t extended = 0;
  std::uint64_t total() const { return volume + pan + mute + selected + solo + record_arm; }
};

// Extended calls the host makes to announce changes (the ids of the host's SDK).
inline constexpr int kSurfaceExtSetSendVolume = 0x00010005;
inline constexpr int kSurfaceExtSetSendPan = 0x00010006;
inline constexpr int kSurfaceExtSetFxEnabled = 0x00010007;
inline constexpr int kSurfaceExtSetFxParam = 0x00010008;
inline constexpr int kSurfaceExtSetRecvVolume = 0x00010010;
inline constexpr int kSurfaceExtSetRecvPan = 0x00010011;
inline constexpr int kSurfaceExtSetFxChange = 0x00010013;

class ControlSurfaces {
 public:
  // False for null or a surface already registered.
  bool add(void* surface);
  // False when `surface` is not registered.
  bool remove(void* surface);
  const std::vector<void*>& registered() const { return surfaces_; }

  // Asks every surface's GetTouchState; true when one of them says the control is touched.
  bool touched(MediaTrack* track, int is_pan);
  std::uint64_t touch_queries() const { return touch_queries_; }
  // Calls every surface's Run.
  void run();

  // Tells every surface about a mute or solo change at the host's next main loop cycle
  // (deliver_deferred), as the host's own mute and solo edits do.
  void defer_mute(MediaTrack* track, bool mute);
  void defer_solo(MediaTrack* track, bool solo);
  // Delivers the deferred announcements whose track `live` still accepts.
  void deliver_deferred(const std::function<bool(MediaTrack*)>& live);
  // What a control surface's volume or pan edit tells the surfaces: no announcement, only
  // IsKeyDown (the modifier keys) and Extended(CSURF_EXT_SETLASTTOUCHEDTRACK, track).
  void note_surface_edit(MediaTrack* track);
  // Makes `track` the last touched one and tells every surface so
  // (Extended(CSURF_EXT_SETLASTTOUCHEDTRACK, track)).
  void name_last_touched(MediaTrack* track);
  std::uint64_t surface_edit_queries() const { return surface_edit_queries_; }
  // The track the host last announced as its last touched one (null: none yet). Only compared.
  const MediaTrack* last_touched_track() const { return last_touched_track_; }

  // Tells every surface but `ignore` about a change (CSurf_SetSurface*).
  void set_volume(MediaTrack* track, double volume, const void* ignore);
  void set_pan(MediaTrack* track, double pan, const void* ignore);
  void set_mute(MediaTrack* track, bool mute, const void* ignore);
  void set_selected(MediaTrack* track, bool selected, const void* ignore);
  void set_solo(MediaTrack* track, bool solo, const void* ignore);
  void set_record_arm(MediaTrack* track, bool armed, const void* ignore);
  // What the host announces beyond the strip: tracks added, removed or reordered (and another
  // project current), the transport's state, a track's new name, the track the user selected,
  // and the extended announcements (sends, receives, FX), each to every surface.
  void track_list_changed();
  void set_play_state(bool playing, bool paused, bool recording);
  void set_track_title(MediaTrack* track, const char* title);
  void track_selected(MediaTrack* track);
  void extended(int call, void* parm1, void* parm2, void* parm3);
  const SurfaceNotifications& notifications() const { return notifications_; }
  void reset_counts();

 private:
  struct Deferred {
    MediaTrack* track;
    bool on;
    bool solo;  // else mute
  };

  std::vector<void*> surfaces_;
  std::vector<Deferred> deferred_;
  std::uint64_t touch_queries_ = 0;
  std::uint64_t surface_edit_queries_ = 0;
  const MediaTrack* last_touched_track_ = nullptr;
  SurfaceNotifications notifications_;
};

}  // namespace tallywick::sim
