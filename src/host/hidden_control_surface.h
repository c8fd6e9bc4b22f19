#pragma once

// A control surface that the host polls but never lists: registered with "csurf_inst", it lets
// the host ask whether a console is holding a track's fader or pan knob (GetTouchState), which
// is how the host's Touch automation mode learns when to write and when to let go. What the
// host announces through the other calls (a fader moved, a track renamed, the track list or the
// play state changed, a send or an FX changed) goes to a change listener as a HostChange; the
// surface keeps nothing of it and supports no extended call.
//
// The host calls a surface as a C++ object: the object's first member points at a table of
// virtual functions that the host indexes by slot. The slot order is that of the compiler that
// built the host, not ours: Itanium's on Linux and macOS (two destructor slots first),
// Microsoft's on Windows (one). A MinGW class derived the ordinary way would carry Itanium's
// order into the Windows host, one slot off. So the table is written out by hand, one typed
// function pointer per slot, in the host's order on each system; on x86-64 a member function
// takes its object exactly where a free function takes its first argument, on both systems.

#include <cstdint>

#include "host/host_change.h"
#include "host/reaper_types.h"

// A 32-bit Windows host calls a surface's functions with the object in a register (Microsoft's
// member calling convention), which no table of free functions can take.
#if defined(_WIN32) && !defined(_WIN64)
#error "The hidden control surface's table fits 64-bit hosts only; 32-bit Windows is not supported"
#endif

namespace tallywick {

class HiddenControlSurface {
 public:
  // Answers GetTouchState: true while the console holds `track`'s volume (is_pan 0) or pan
  // (is_pan 1). Called on the host's main thread.
  using TouchQuery = bool (*)(void* context, MediaTrack* track, int is_pan);
  // Told every change the host announces, on the host's main thread, while the host is inside
  // its own call: it may call the host, and the host may call the surfaces again before it
  // returns.
  using ChangeListener = void (*)(void* context, const HostChange& change);

  HiddenControlSurface(TouchQuery query, void* context, ChangeListener listener = nullptr);
  HiddenControlSurface(const HiddenControlSurface&) = delete;
  HiddenControlSurface& operator=(const HiddenControlSurface&) = delete;

  // From now on the surface answers every question with "nothing" and passes no announcement on,
  // without calling its query or listener:
  // for the module's teardown, after which the query's objects are gone while a host that
  // missed the unload could still call the surface.
  void detach();

  // How often the host called the surface, by call, since it was made: what the host tells its
  // surfaces, and when it asks about touch, measured (check/edit_check.h). Main thread only,
  // as every call.
  struct Calls {
    std::uint64_t runs = 0;             // Run: once per run of the host's main loop
    std::uint64_t touch_questions = 0;  // GetTouchState
    std::uint64_t touched_answers = 0;  // GetTouchState answered "touched"
    std::uint64_t volume = 0;           // SetSurfaceVolume
    std::uint64_t pan = 0;              // SetSurfacePan
    std::uint64_t mute = 0;
    std::uint64_t selected = 0;
    std::uint64_t solo = 0;
    std::uint64_t record_arm = 0;
    std::uint64_t extended = 0;  // Extended, every call
    // Extended(SETLASTTOUCHEDTRACK): how often, and the track it named last (only compared,
    // never followed: the track may be gone).
    std::uint64_t last_touched = 0;
    const MediaTrack* last_touched_track = nullptr;
  };
  const Calls& calls() const { return calls_; }

  // What Register("csurf_inst", ...) and Register("-csurf_inst", ...) take.
  IReaperControlSurface* instance() { return reinterpret_cast<IReaperControlSurface*>(this); }

  // The slot the host calls GetTypeString through; the ones before it are destructors.
  static constexpr int kTypeStringSlot =
#ifdef _WIN32
      1;
#else
      2;
#endif
  // Slots from the destructors to Extended, the last one.
  static constexpr int kSlotCount = kTypeStringSlot + 21;

 private:
  // Must stay the first member: it is where the host looks for the table.
  const void* vtable_;
  TouchQuery query_;
  void* context_;
  ChangeListener listener_;
  Calls calls_;

  friend struct HiddenControlSurfaceSlots;
};

}  // namespace tallywick
