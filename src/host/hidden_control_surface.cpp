/*
 * Builds the function table the host calls the surface through, and the static functions that fill
 * it. A host call enters through a slot of `kTable`, which the object's first member points into,
 * and arrives with the surface as its first argument. Most announcement slots bump a counter and
 * then build a HostChange for the one `tell` that reaches the listener; the touch question goes to
 * the query instead and returns its answer. Both callbacks share one context pointer, and both run
 * synchronously inside the host's call.
 */
#include "host/hidden_control_surface.h"

#include <cmath>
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
  // Single exit to the listener: every announcement ends here, so the null checks and the catch
  // cover them all. Without a listener, or after `detach`, the change is dropped quietly.
  static void tell(Self* self, const HostChange& change) {
    if (self == nullptr || self->listener_ == nullptr) return;
    try {
      // `change` lives on the caller's stack, so a listener that needs it later has to copy it.
      self->listener_(self->context_, change);
    } catch (...) {
    }
  }
  // Builds the change for the slots with fixed arguments. NaN stands for "no value carried"; it
  // compares unequal even to itself, so a receiver has to test it with std::isnan.
  static void tell(Self* self, HostChangeKind kind, MediaTrack* track = nullptr,
                   double value = std::nan("")) {
    HostChange change;
    change.kind = kind;
    change.track = track;
    change.value = value;
    tell(self, change);
  }
  static void track_list(Self* self) { tell(self, HostChangeKind::track_list); }
  // The pointer to member lets each slot name its own counter while the null check stays in one
  // place. Slots count before they tell, so calls are still counted when there is no listener.
  static void count(Self* self, std::uint64_t Self::Calls::*call) {
    if (self != nullptr) ++(self->calls_.*call);
  }
  static void run_counted(Self* self) { count(self, &Self::Calls::runs); }
  static void volume(Self* self, MediaTrack* track, double value) {
    count(self, &Self::Calls::volume);
    tell(self, HostChangeKind::track_volume, track, value);
  }
  static void pan(Self* self, MediaTrack* track, double value) {
    count(self, &Self::Calls::pan);
    tell(self, HostChangeKind::track_pan, track, value);
  }
  // Switches travel in the same double as levels: on becomes 1.0 and off 0.0, so 0.0 is a real
  // value here, unlike NaN.
  static void mute(Self* self, MediaTrack* track, bool on) {
    count(self, &Self::Calls::mute);
    tell(self, HostChangeKind::track_mute, track, on ? 1.0 : 0.0);
  }
  static void selected(Self* self, MediaTrack* track, bool on) {
    count(self, &Self::Calls::selected);
    tell(self, HostChangeKind::track_selected, track, on ? 1.0 : 0.0);
  }
  static void solo(Self* self, MediaTrack* track, bool on) {
    count(self, &Self::Calls::solo);
    tell(self, HostChangeKind::track_solo, track, on ? 1.0 : 0.0);
  }
  static void record_arm(Self* self, MediaTrack* track, bool on) {
    count(self, &Self::Calls::record_arm);
    tell(self, HostChangeKind::track_record_arm, track, on ? 1.0 : 0.0);
  }
  // The three flags are dropped; the listener learns only that the play state changed and has to
  // ask the host for the new one.
  static void play_state(Self* self, bool, bool, bool) { tell(self, HostChangeKind::play_state); }
  static void repeat_state(Self* self, bool) { tell(self, HostChangeKind::repeat_state); }
  // The new name is not passed on either, so no pointer to the host's text outlives this call.
  static void track_title(Self* self, MediaTrack* track, const char*) {
    tell(self, HostChangeKind::track_title, track);
  }
  // Every question is counted, including those answered false because no query is set;
  // `touched_answers` rises only on a true answer. An exception in the query counts as "not
  // touched".
  static bool touch_state(Self* self, MediaTrack* track, int is_pan) {
    count(self, &Self::Calls::touch_questions);
    if (self == nullptr || self->query_ == nullptr) return false;
    bool touched = false;
    try {
      touched = self->query_(self->context_, track, is_pan);
    } catch (...) {
      return false;
    }
    if (touched) count(self, &Self::Calls::touched_answers);
    return touched;
  }
  static void auto_mode(Self*, int) {}
  static void track_selection(Self* self, MediaTrack* track) {
    tell(self, HostChangeKind::track_selection, track);
  }
  static bool key_down(Self*, int) { return false; }
  // Told, never handled: the answer stays 0 ("not supported") for every call.
  static int extended(Self* self, int call, void* parm1, void* parm2, void* parm3) {
    // Counted before any filtering, so this total also includes the calls that are not passed on.
    count(self, &Self::Calls::extended);
    if (static_cast<unsigned int>(call) == kSetLastTouchedTrack) {
      count(self, &Self::Calls::last_touched);
      // This access bypasses `count` and its null check, so it needs its own. The pointer is
      // stored as given, null included, and the call ends without telling the listener.
      if (self != nullptr) self->calls_.last_touched_track = static_cast<MediaTrack*>(parm1);
      return 0;
    }
    HostChange change;
    // The first switch only picks the kind. It has to come before any parameter is read, because
    // what parm2 and parm3 point at depends on the call.
    switch (static_cast<unsigned int>(call)) {
      case kSetSendVolume:
        change.kind = HostChangeKind::send_volume;
        break;
      case kSetSendPan:
        change.kind = HostChangeKind::send_pan;
        break;
      case kSetReceiveVolume:
        change.kind = HostChangeKind::receive_volume;
        break;
      case kSetReceivePan:
        change.kind = HostChangeKind::receive_pan;
        break;
      case kSetPanMode:
        change.kind = HostChangeKind::track_pan;
        break;
      case kSetFxEnabled:
        change.kind = HostChangeKind::fx_enabled;
        break;
      case kSetFxParam:
        change.kind = HostChangeKind::fx_param;
        break;
      case kSetFxChange:
        change.kind = HostChangeKind::fx_chain;
        break;
      case kFxPresetChanged:
        change.kind = HostChangeKind::fx_preset;
        break;
      case kFxParamInfoChanged:
        change.kind = HostChangeKind::fx_param_info;
        break;
      default:
        // Calls not listed above end here, with their parameters never touched.
        return 0;
    }
    change.track = static_cast<MediaTrack*>(parm1);
    const int* const number = static_cast<const int*>(parm2);
    switch (change.kind) {
      case HostChangeKind::send_volume:
      case HostChangeKind::send_pan:
      case HostChangeKind::receive_volume:
      case HostChangeKind::receive_pan:
        // A null pointer leaves the default in place: index -1, value NaN.
        if (number != nullptr) change.index = *number;
        if (parm3 != nullptr) change.value = *static_cast<const double*>(parm3);
        break;
      case HostChangeKind::fx_enabled:
        if (number != nullptr) change.index = *number;
        // Here parm3 is itself the flag, not an address, so it is tested and never dereferenced.
        change.value = parm3 != nullptr ? 1.0 : 0.0;  // the host passes 0 for a bypassed FX
        break;
      case HostChangeKind::fx_param:
        // FX index in the high 16 bits, parameter in the low 16.
        if (number != nullptr) {
          // The shift is done unsigned so a set top bit cannot smear into the index. For example
          // 0x00020005 gives FX index 2 and parameter 5.
          change.index = static_cast<int>(static_cast<unsigned int>(*number) >> 16);
          change.param = *number & 0xFFFF;
        }
        if (parm3 != nullptr) change.value = *static_cast<const double*>(parm3);
        break;
      case HostChangeKind::fx_preset:
      case HostChangeKind::fx_param_info:
        // parm2 names the FX for these two, as an index.
        if (number != nullptr) change.index = *number;
        break;
      // The pan mode and FX chain kinds land here: they carry the track alone, with index -1 and
      // value NaN.
      default:
        break;
    }
    tell(self, change);
    return 0;
  }

  // The extended calls passed on, by the host's numbers.
  static constexpr unsigned int kSetSendVolume = 0x00010005;
  static constexpr unsigned int kSetSendPan = 0x00010006;
  static constexpr unsigned int kSetFxEnabled = 0x00010007;
  static constexpr unsigned int kSetFxParam = 0x00010008;
  static constexpr unsigned int kSetLastTouchedTrack = 0x0001000C;
  static constexpr unsigned int kSetPanMode = 0x0001000E;
  static constexpr unsigned int kSetReceiveVolume = 0x00010010;
  static constexpr unsigned int kSetReceivePan = 0x00010011;
  static constexpr unsigned int kSetFxChange = 0x00010013;
  static constexpr unsigned int kFxPresetChanged = 0x00010015;
  static constexpr unsigned int kFxParamInfoChanged = 0x00010016;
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

// Initializers are matched by position, not by name. Several slots share a signature, such as
// volume and pan or mute and solo, so swapping two of them would still compile and send the host's
// calls to the wrong function.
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
    &Slots::no_call,      // CloseNoReset
    &Slots::run_counted,  // Run
    &Slots::track_list,   // SetTrackListChange
    &Slots::volume,       // SetSurfaceVolume
    &Slots::pan,          // SetSurfacePan
    &Slots::mute,         // SetSurfaceMute
    &Slots::selected,     // SetSurfaceSelected
    &Slots::solo,         // SetSurfaceSolo
    &Slots::record_arm,   // SetSurfaceRecArm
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
// One word precedes the slots here: 1 + 21 slots + 1 makes 23 pointers, 184 bytes.
static_assert(sizeof(SurfaceTable) == (HiddenControlSurface::kSlotCount + 1) * sizeof(void*));
#else
// The distance from the first destructor to GetTypeString must be exactly two pointers, the index
// the host uses.
static_assert(offsetof(SurfaceTable, GetTypeString) - offsetof(SurfaceTable, complete_destructor) ==
              HiddenControlSurface::kTypeStringSlot * sizeof(void*));
// Two words precede the slots here: 2 + 21 slots + 2 makes 25 pointers, 200 bytes. Adding or
// losing a member stops the build.
static_assert(sizeof(SurfaceTable) == (HiddenControlSurface::kSlotCount + 2) * sizeof(void*));
#endif

// Gives the address of slot 0, past the leading words, since the host counts its indexes from the
// first destructor. Starting at the top of the struct would shift every call.
const void* first_slot() {
#ifdef _WIN32
  return &kTable.scalar_deleting_destructor;
#else
  return &kTable.complete_destructor;
#endif
}

}  // namespace

// All surfaces share the one constant table; the context is only borrowed and must stay valid
// until `detach`.
HiddenControlSurface::HiddenControlSurface(TouchQuery query, void* context, ChangeListener listener)
    : vtable_(first_slot()), query_(query), context_(context), listener_(listener) {
  static_assert(offsetof(HiddenControlSurface, vtable_) == 0);
}

// The table pointer stays set, so a late host call still finds its functions, which then see null
// callbacks. The surface object itself still has to exist for that.
void HiddenControlSurface::detach() {
  query_ = nullptr;
  listener_ = nullptr;
  context_ = nullptr;
}

}  // namespace tallywick
