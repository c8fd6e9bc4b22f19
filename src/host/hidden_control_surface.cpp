#include "host/hidden_control_surface.h"

#include <cstddef>

namespace tallywick {

// The slots, in the host's order. Every function takes the object first, where the host passes
// it; none may throw into the host.
struct HiddenControlSurfaceSlots {
  using Self = HiddenControlSurface;

#ifdef _WIN32
  // Microsoft's scalar deleting destructor: (object, flags) -> object. The host never deletes
  // a surface it did not create; answered anyway without touching anything.
  static void* destroy(Self*, unsigned int) { return nullptr; }
#else
  // Itanium's complete-object and deleting destructors.
  static void* destroy(Self*) { return nullptr; }
#endif
  static const char* type_string(Self*) { return "TALLYWICK"; }
  static const char* description(Self*) { return "TALLYWICK console touch"; }
  static const char* configuration(Self*) { return ""; }
  static void no_call(Self*) {}
  static void track_double(Self*, MediaTrack*, double) {}
  static void track_flag(Self*, MediaTrack*, bool) {}
  static void play_state(Self*, bool, bool, bool) {}
  static void repeat_state(Self*, bool) {}
  static void track_title(Self*, MediaTrack*, const char*) {}
  static bool touch_state(Self* self, MediaTrack* track, int is_pan) {
    if (self == nullptr || self->query_ == nullptr) return false;
    try {
      return self->query_(self->context_, track, is_pan);
    } catch (...) {
      return false;
    }
  }
  static void auto_mode(Self*, int) {}
  static void track_selection(Self*, MediaTrack*) {}
  static bool key_down(Self*, int) { return false; }
  static int extended(Self*, int, void*, void*, void*) { return 0; }
};

namespace {

using Slots = HiddenControlSurfaceSlots;

// One typed pointer per slot, laid out as the host's compiler lays out the interface's table.
// The words before the first slot (offset to top and type information, or Microsoft's object
// locator) are never read by a host that only calls the functions; they are there so the
// table looks like a compiler's at every index a compiler could read.
struct SurfaceTable {
#ifdef _WIN32
  const void* object_locator;
  void* (*scalar_deleting_destructor)(HiddenControlSurface*, unsigned int);
#else
  std::ptrdiff_t offset_to_top;
  const void* type_info;
  void* (*complete_destructor)(HiddenControlSurface*);
  void* (*deleting_destructor)(HiddenControlSurface*);
#endif
  const char* (*GetTypeString)(HiddenControlSurface*);
  const char* (*GetDescString)(HiddenControlSurface*);
  const char* (*GetConfigString)(HiddenControlSurface*);
  void (*CloseNoReset)(HiddenControlSurface*);
  void (*Run)(HiddenControlSurface*);
  void (*SetTrackListChange)(HiddenControlSurface*);
  void (*SetSurfaceVolume)(HiddenControlSurface*, MediaTrack*, double);
  void (*SetSurfacePan)(HiddenControlSurface*, MediaTrack*, double);
  void (*SetSurfaceMute)(HiddenControlSurface*, MediaTrack*, bool);
  void (*SetSurfaceSelected)(HiddenControlSurface*, MediaTrack*, bool);
  void (*SetSurfaceSolo)(HiddenControlSurface*, MediaTrack*, bool);
  void (*SetSurfaceRecArm)(HiddenControlSurface*, MediaTrack*, bool);
  void (*SetPlayState)(HiddenControlSurface*, bool, bool, bool);
  void (*SetRepeatState)(HiddenControlSurface*, bool);
  void (*SetTrackTitle)(HiddenControlSurface*, MediaTrack*, const char*);
  bool (*GetTouchState)(HiddenControlSurface*, MediaTrack*, int);
  void (*SetAutoMode)(HiddenControlSurface*, int);
  void (*ResetCachedVolPanStates)(HiddenControlSurface*);
  void (*OnTrackSelection)(HiddenControlSurface*, MediaTrack*);
  bool (*IsKeyDown)(HiddenControlSurface*, int);
  int (*Extended)(HiddenControlSurface*, int, void*, void*, void*);
};

constexpr SurfaceTable kTable{
#ifdef _WIN32
    nullptr,
    &Slots::destroy,
#else
    0,
    nullptr,
    &Slots::destroy,
    &Slots::destroy,
#endif
    &Slots::type_string,
    &Slots::description,
    &Slots::configuration,
    &Slots::no_call,          // CloseNoReset
    &Slots::no_call,          // Run
    &Slots::no_call,          // SetTrackListChange
    &Slots::track_double,     // SetSurfaceVolume
    &Slots::track_double,     // SetSurfacePan
    &Slots::track_flag,       // SetSurfaceMute
    &Slots::track_flag,       // SetSurfaceSelected
    &Slots::track_flag,       // SetSurfaceSolo
    &Slots::track_flag,       // SetSurfaceRecArm
    &Slots::play_state,
    &Slots::repeat_state,
    &Slots::track_title,
    &Slots::touch_state,
    &Slots::auto_mode,
    &Slots::no_call,          // ResetCachedVolPanStates
    &Slots::track_selection,  // OnTrackSelection
    &Slots::key_down,
    &Slots::extended,
};

// The struct is read as an array of pointers: no padding may sit between the slots.
#ifdef _WIN32
static_assert(offsetof(SurfaceTable, GetTypeString) -
                  offsetof(SurfaceTable, scalar_deleting_destructor) ==
              HiddenControlSurface::kTypeStringSlot * sizeof(void*));
static_assert(sizeof(SurfaceTable) == (HiddenControlSurface::kSlotCount + 1) * sizeof(void*));
#else
static_assert(offsetof(SurfaceTable, GetTypeString) -
                  offsetof(SurfaceTable, complete_destructor) ==
              HiddenControlSurface::kTypeStringSlot * sizeof(void*));
static_assert(sizeof(SurfaceTable) == (HiddenControlSurface::kSlotCount + 2) * sizeof(void*));
#endif

const void* first_slot() {
#ifdef _WIN32
  return &kTable.scalar_deleting_destructor;
#else
  return &kTable.complete_destructor;
#endif
}

}  // namespace

HiddenControlSurface::HiddenControlSurface(TouchQuery query, void* context)
    : vtable_(first_slot()), query_(query), context_(context) {
  static_assert(offsetof(HiddenControlSurface, vtable_) == 0);
}

}  // namespace tallywick
