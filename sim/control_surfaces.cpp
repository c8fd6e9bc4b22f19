/*
 * Keeps the list of registered surface objects and calls their virtual functions by slot number,
 * with no C++ interface type in between. Announcements go out in registration order over a copy of
 * the list, so a surface may register or unregister from inside a call. Mute and solo changes can
 * also be queued, and then reach the surfaces only when deliver_deferred runs. Separate counters
 * record announcements and queries for later inspection.
 */
#include "sim/control_surfaces.h"

#include <algorithm>
#include <cstring>

namespace tallywick::sim {
namespace {

using AnyFunction = void (*)();

// Slot `function` of the surface's table, as the type it is called with.
template <typename Fn>
Fn slot_function(void* surface, SurfaceFunction function) {
  // Fn has to match the slot's real signature, object pointer first, because nothing checks the
  // cast. Run, for example, is enumerator 4, so it is read from slot 6, or slot 5 on Windows.
  const AnyFunction* table = nullptr;
  std::memcpy(&table, surface, sizeof table);  // the object's first member
  return reinterpret_cast<Fn>(table[surface_slot(function)]);
}

// Value is deduced from the argument and becomes part of the signature the slot is called with, so
// callers must pass exactly double for volume and pan and bool for the switches.
template <typename Value>
void tell(const std::vector<void*>& surfaces, SurfaceFunction function, MediaTrack* track,
          Value value, const void* ignore, std::uint64_t& count) {
  using Fn = void (*)(void* self, MediaTrack* track, Value value);
  // Counts the announcement once, even when no surface is registered or the only one is ignored.
  ++count;
  const std::vector<void*> copy = surfaces;  // a surface may unregister meanwhile
  for (void* surface : copy) {
    // A null ignore skips nobody, since add refuses null surfaces.
    if (surface == ignore) continue;
    slot_function<Fn>(surface, function)(surface, track, value);
  }
}

}  // namespace

bool ControlSurfaces::add(void* surface) {
  if (surface == nullptr ||
      std::find(surfaces_.begin(), surfaces_.end(), surface) != surfaces_.end()) {
    return false;
  }
  surfaces_.push_back(surface);
  return true;
}

bool ControlSurfaces::remove(void* surface) {
  const auto found = std::find(surfaces_.begin(), surfaces_.end(), surface);
  if (found == surfaces_.end()) return false;
  surfaces_.erase(found);
  return true;
}

bool ControlSurfaces::touched(MediaTrack* track, int is_pan) {
  using Fn = bool (*)(void* self, MediaTrack* track, int is_pan);
  bool any = false;
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) {
    // Counted per surface, unlike the announcements: one call with three surfaces adds 3. The loop
    // goes on after a yes so that every surface is asked.
    ++touch_queries_;
    if (slot_function<Fn>(surface, SurfaceFunction::GetTouchState)(surface, track, is_pan)) {
      any = true;
    }
  }
  return any;
}

void ControlSurfaces::run() {
  using Fn = void (*)(void* self);
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) slot_function<Fn>(surface, SurfaceFunction::Run)(surface);
}

void ControlSurfaces::defer_mute(MediaTrack* track, bool mute) {
  // Entries are not merged: muting and unmuting a track before the next delivery gives two
  // announcements, in that order.
  deferred_.push_back(Deferred{track, mute, false});
}

void ControlSurfaces::defer_solo(MediaTrack* track, bool solo) {
  deferred_.push_back(Deferred{track, solo, true});
}

void ControlSurfaces::deliver_deferred(const std::function<bool(MediaTrack*)>& live) {
  std::vector<Deferred> due;
  // Emptying the queue first means that a change deferred by a surface during delivery waits for
  // the next call and cannot disturb this loop.
  due.swap(deferred_);
  for (const Deferred& entry : due) {
    // Asked just before each delivery; an entry whose track is refused is dropped for good and not
    // counted.
    if (!live(entry.track)) continue;
    if (entry.solo) {
      set_solo(entry.track, entry.on, nullptr);
    } else {
      set_mute(entry.track, entry.on, nullptr);
    }
  }
}

void ControlSurfaces::note_surface_edit(MediaTrack* track) {
  using KeyDownFn = bool (*)(void* self, int key);
  constexpr int kControlKey = 0x11;
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) {
    ++surface_edit_queries_;
    // The answer is discarded; only the query matters. All surfaces get it before the first one
    // hears of the last touched track.
    slot_function<KeyDownFn>(surface, SurfaceFunction::IsKeyDown)(surface, kControlKey);
  }
  name_last_touched(track);
}

void ControlSurfaces::name_last_touched(MediaTrack* track) {
  using ExtendedFn = int (*)(void* self, int call, void* parm1, void* parm2, void* parm3);
  // Stored before the calls, so a surface that asks from inside Extended already sees the new
  // track. These calls leave notifications_.extended unchanged.
  last_touched_track_ = track;
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) {
    slot_function<ExtendedFn>(surface, SurfaceFunction::Extended)(
        surface, kSurfaceExtSetLastTouchedTrack, track, nullptr, nullptr);
  }
}

void ControlSurfaces::set_volume(MediaTrack* track, double volume, const void* ignore) {
  tell(surfaces_, SurfaceFunction::SetSurfaceVolume, track, volume, ignore, notifications_.volume);
}

void ControlSurfaces::set_pan(MediaTrack* track, double pan, const void* ignore) {
  tell(surfaces_, SurfaceFunction::SetSurfacePan, track, pan, ignore, notifications_.pan);
}

void ControlSurfaces::set_mute(MediaTrack* track, bool mute, const void* ignore) {
  tell(surfaces_, SurfaceFunction::SetSurfaceMute, track, mute, ignore, notifications_.mute);
}

void ControlSurfaces::set_selected(MediaTrack* track, bool selected, const void* ignore) {
  tell(surfaces_, SurfaceFunction::SetSurfaceSelected, track, selected, ignore,
       notifications_.selected);
}

void ControlSurfaces::set_solo(MediaTrack* track, bool solo, const void* ignore) {
  tell(surfaces_, SurfaceFunction::SetSurfaceSolo, track, solo, ignore, notifications_.solo);
}

void ControlSurfaces::set_record_arm(MediaTrack* track, bool armed, const void* ignore) {
  tell(surfaces_, SurfaceFunction::SetSurfaceRecArm, track, armed, ignore,
       notifications_.record_arm);
}

void ControlSurfaces::track_list_changed() {
  using Fn = void (*)(void* self);
  ++notifications_.track_list;
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) {
    slot_function<Fn>(surface, SurfaceFunction::SetTrackListChange)(surface);
  }
}

void ControlSurfaces::set_play_state(bool playing, bool paused, bool recording) {
  using Fn = void (*)(void* self, bool play, bool pause, bool rec);
  ++notifications_.play_state;
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) {
    slot_function<Fn>(surface, SurfaceFunction::SetPlayState)(surface, playing, paused, recording);
  }
}

void ControlSurfaces::set_track_title(MediaTrack* track, const char* title) {
  using Fn = void (*)(void* self, MediaTrack* track, const char* title);
  // The title pointer is handed on uncopied, so it must stay valid until the last surface has
  // returned.
  ++notifications_.title;
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) {
    slot_function<Fn>(surface, SurfaceFunction::SetTrackTitle)(surface, track, title);
  }
}

void ControlSurfaces::track_selected(MediaTrack* track) {
  using Fn = void (*)(void* self, MediaTrack* track);
  ++notifications_.track_selection;
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) {
    slot_function<Fn>(surface, SurfaceFunction::OnTrackSelection)(surface, track);
  }
}

void ControlSurfaces::extended(int call, void* parm1, void* parm2, void* parm3) {
  using Fn = int (*)(void* self, int call, void* parm1, void* parm2, void* parm3);
  ++notifications_.extended;
  const std::vector<void*> copy = surfaces_;
  for (void* surface : copy) {
    slot_function<Fn>(surface, SurfaceFunction::Extended)(surface, call, parm1, parm2, parm3);
  }
}

void ControlSurfaces::reset_counts() {
  // Only the counters restart; registered surfaces, queued changes and the last touched track
  // stay.
  touch_queries_ = 0;
  surface_edit_queries_ = 0;
  notifications_ = SurfaceNotifications{};
}

}  // namespace tallywick::sim
