#pragma once

// A control surface for tests of the simulated host, laid out as the host's compiler lays one
// out: an object whose first member points to a table of functions, each called with the object
// as its first argument. The table is spelled out slot by slot for the system the host runs on
// (written here by hand, not taken from the simulator), so a host that calls the wrong slot
// reaches a function that only logs its slot number.

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "host/reaper_types.h"

namespace tallywick::sim {

class FakeSurface {
 public:
#ifdef _WIN32
  // Microsoft's C++ ABI: the destructor takes one slot.
  static constexpr int kRunSlot = 5;
  static constexpr int kSetTrackListChangeSlot = 6;
  static constexpr int kSetSurfaceVolumeSlot = 7;
  static constexpr int kSetSurfacePanSlot = 8;
  static constexpr int kSetSurfaceMuteSlot = 9;
  static constexpr int kSetSurfaceSelectedSlot = 10;
  static constexpr int kSetSurfaceSoloSlot = 11;
  static constexpr int kSetSurfaceRecArmSlot = 12;
  static constexpr int kSetPlayStateSlot = 13;
  static constexpr int kGetTouchStateSlot = 16;
  static constexpr int kExtendedSlot = 21;
#else
  // The Itanium C++ ABI (Linux, macOS): the destructor takes two slots.
  static constexpr int kRunSlot = 6;
  static constexpr int kSetTrackListChangeSlot = 7;
  static constexpr int kSetSurfaceVolumeSlot = 8;
  static constexpr int kSetSurfacePanSlot = 9;
  static constexpr int kSetSurfaceMuteSlot = 10;
  static constexpr int kSetSurfaceSelectedSlot = 11;
  static constexpr int kSetSurfaceSoloSlot = 12;
  static constexpr int kSetSurfaceRecArmSlot = 13;
  static constexpr int kSetPlayStateSlot = 14;
  static constexpr int kGetTouchStateSlot = 17;
  static constexpr int kExtendedSlot = 22;
#endif
  static constexpr int kSlots = 24;

  FakeSurface() : table_(make_table()), object_{table_.data(), this} {}
  FakeSurface(const FakeSurface&) = delete;
  FakeSurface& operator=(const FakeSurface&) = delete;

  // The payload for Register("csurf_inst", ...).
  void* instance() { return &object_; }

  // What GetTouchState answers for (track, isPan); untouched by default.
  void touch(MediaTrack* track, int is_pan, bool touched) { touched_[{track, is_pan}] = touched; }

  // Every slot the host called, in order.
  const std::vector<int>& calls() const { return calls_; }
  std::size_t count(int slot) const {
    std::size_t n = 0;
    for (int called : calls_) n += called == slot ? 1 : 0;
    return n;
  }
  // Tracks and isPan values GetTouchState was asked about, in order.
  const std::vector<std::pair<MediaTrack*, int>>& touch_queries() const { return queries_; }
  // Every Extended call's arguments, in order (the surface answers 0 to each).
  struct ExtendedCall {
    int call;
    void* parm1;
    void* parm2;
    void* parm3;
  };
  const std::vector<ExtendedCall>& extended_calls() const { return extended_; }
  void clear() {
    calls_.clear();
    queries_.clear();
    extended_.clear();
  }

 private:
  using AnyFunction = void (*)();

  // What the host holds: the table pointer first, as in any object with virtual functions.
  struct Object {
    const AnyFunction* table;
    FakeSurface* owner;
  };
  static FakeSurface& of(void* self) { return *static_cast<Object*>(self)->owner; }

  template <int Slot>
  static void logs_only(void* self) {
    of(self).calls_.push_back(Slot);
  }
  template <int Slot, typename Value>
  static void told(void* self, MediaTrack*, Value) {
    of(self).calls_.push_back(Slot);
  }
  static void play_state(void* self, bool, bool, bool) {
    of(self).calls_.push_back(kSetPlayStateSlot);
  }
  static bool get_touch_state(void* self, MediaTrack* track, int is_pan) {
    FakeSurface* surface = &of(self);
    surface->calls_.push_back(kGetTouchStateSlot);
    surface->queries_.emplace_back(track, is_pan);
    const auto found = surface->touched_.find({track, is_pan});
    return found != surface->touched_.end() && found->second;
  }

  static int extended(void* self, int call, void* parm1, void* parm2, void* parm3) {
    FakeSurface* surface = &of(self);
    surface->calls_.push_back(kExtendedSlot);
    surface->extended_.push_back(ExtendedCall{call, parm1, parm2, parm3});
    return 0;
  }

  template <std::size_t... Slots>
  static std::vector<AnyFunction> logging_table(std::index_sequence<Slots...>) {
    return {reinterpret_cast<AnyFunction>(&logs_only<static_cast<int>(Slots)>)...};
  }

  static std::vector<AnyFunction> make_table() {
    std::vector<AnyFunction> table = logging_table(std::make_index_sequence<kSlots>());
    auto put = [&table](int slot, auto function) {
      table[static_cast<std::size_t>(slot)] = reinterpret_cast<AnyFunction>(function);
    };
    put(kSetSurfaceVolumeSlot, &told<kSetSurfaceVolumeSlot, double>);
    put(kSetSurfacePanSlot, &told<kSetSurfacePanSlot, double>);
    put(kSetSurfaceMuteSlot, &told<kSetSurfaceMuteSlot, bool>);
    put(kSetSurfaceSelectedSlot, &told<kSetSurfaceSelectedSlot, bool>);
    put(kSetSurfaceSoloSlot, &told<kSetSurfaceSoloSlot, bool>);
    put(kSetSurfaceRecArmSlot, &told<kSetSurfaceRecArmSlot, bool>);
    put(kSetPlayStateSlot, &play_state);
    put(kGetTouchStateSlot, &get_touch_state);
    put(kExtendedSlot, &extended);
    return table;
  }

  std::vector<AnyFunction> table_;
  Object object_;
  std::map<std::pair<MediaTrack*, int>, bool> touched_;
  std::vector<int> calls_;
  std::vector<std::pair<MediaTrack*, int>> queries_;
  std::vector<ExtendedCall> extended_;
};

}  // namespace tallywick::sim
