#include "sim/track_group_functions.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>

#include "sim/host_function_entry.h"
#include "sim/track_groups.h"

namespace tallywick::sim {
namespace {

struct MaskName {
  const char* name;
  GroupedControl control;
};

// Every member of a simulated group leads and follows: the lead and follow masks are one.
constexpr MaskName kMaskNames[] = {
    {"VOLUME_LEAD", GroupedControl::volume}, {"VOLUME_FOLLOW", GroupedControl::volume},
    {"PAN_LEAD", GroupedControl::pan},       {"PAN_FOLLOW", GroupedControl::pan},
    {"MUTE_LEAD", GroupedControl::mute},     {"MUTE_FOLLOW", GroupedControl::mute},
    {"SOLO_LEAD", GroupedControl::solo},     {"SOLO_FOLLOW", GroupedControl::solo},
};

std::optional<GroupedControl> control_of(const char* name) {
  if (name == nullptr) return std::nullopt;
  for (const MaskName& entry : kMaskNames) {
    if (std::strcmp(entry.name, name) == 0) return entry.control;
  }
  return std::nullopt;
}

// The track's groups for `group` as a mask (bit g: group g), read before any change; setmask 0
// only reads. An unknown name or track reads 0 and changes nothing.
unsigned int GetSetTrackGroupMembership(MediaTrack* handle, const char* group, unsigned int setmask,
                                        unsigned int setvalue) {
  Track* track = enter_track(HostFunction::GetSetTrackGroupMembership, handle);
  const std::optional<GroupedControl> control = control_of(group);
  if (track == nullptr || track->project == nullptr || !control) return 0;
  const unsigned int before = group_bits(*track->project, *track, *control);
  if (setmask != 0) set_group_bits(*track->project, *track, *control, setmask, setvalue);
  return before;
}

// The signatures the extension declares (host/reaper_types.h): a mismatch is a compile error.
template <typename Fn>
void* untyped(Fn function) {
  return reinterpret_cast<void*>(function);
}

constexpr std::size_t kGroupFunctionCount = static_cast<std::size_t>(kFirstExtensionStateFunction) -
                                            static_cast<std::size_t>(kFirstGroupFunction);

const std::array<void*, kGroupFunctionCount>& group_function_table() {
  // In HostFunction order from kFirstGroupFunction.
  static const std::array<void*, kGroupFunctionCount> table = {
      untyped<GetSetTrackGroupMembershipFn>(&GetSetTrackGroupMembership),
  };
  return table;
}

}  // namespace

void* group_function_pointer(HostFunction function) {
  return function_in_table(group_function_table(), kFirstGroupFunction, function);
}

}  // namespace tallywick::sim
