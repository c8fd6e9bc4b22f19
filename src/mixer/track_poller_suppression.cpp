// Echo suppression: after the poller writes a console's send or FX parameter change into the
// host, snapshots mark that value "no new value" until the suppression's deadline, so the
// console does not jump back to a host value that has not settled yet. Main thread only.

#include <algorithm>

#include "mixer/fx_rows.h"
#include "mixer/track_poller.h"

namespace tallywick {
namespace {

// The same send or FX parameter: by its target where both sides know it, else by position.
bool same_address(const TrackPoller::SuppressedControl& entry, std::int32_t track_index,
                  std::string_view control, std::int32_t send_index, std::int32_t fx_index,
                  std::int32_t fx_param_index, bool is_db, const EchoTarget& target) {
  if (entry.fx_param_index != fx_param_index || entry.is_db != is_db || entry.control != control) {
    return false;
  }
  const EchoTarget& known = entry.target;
  const bool same_track = known.track != nullptr && target.track != nullptr
                              ? known.track == target.track
                              : entry.track_index == track_index;
  const bool same_send = known.send_destination != nullptr && target.send_destination != nullptr
                             ? known.send_destination == target.send_destination &&
                                   known.send_occurrence == target.send_occurrence
                             : entry.send_index == send_index;
  const bool same_fx = known.has_fx_guid && target.has_fx_guid
                           ? same_guid(known.fx_guid, target.fx_guid)
                           : entry.fx_index == fx_index;
  return same_track && same_send && same_fx;
}

}  // namespace

void TrackPoller::suppress_control_echo(const PendingControl& control, TimePoint deadline,
                                        const EchoTarget& target) {
  const ControlKindInfo* const kind = find_control_kind(control.control);
  if (kind == nullptr || !kind->suppressed) return;
  for (SuppressedControl& entry : suppressed_controls) {
    if (same_address(entry, control.track_index, control.control, control.send_index,
                     control.fx_index, control.fx_param_index, control.is_db, target)) {
      // Where its target is now.
      entry.track_index = control.track_index;
      entry.send_index = control.send_index;
      entry.fx_index = control.fx_index;
      entry.deadline = deadline;
      entry.target = target;
      return;
    }
  }
  suppressed_controls.push_back({control.track_index, control.control, control.send_index,
                                 control.fx_index, control.fx_param_index, control.is_db, deadline,
                                 target});
}

bool TrackPoller::is_control_suppressed(std::int32_t track_index, std::string_view control,
                                        std::int32_t send_index, std::int32_t fx_index,
                                        std::int32_t fx_param_index, bool is_db, TimePoint now,
                                        const EchoTarget& target) const {
  return std::any_of(
      suppressed_controls.begin(), suppressed_controls.end(), [&](const SuppressedControl& entry) {
        return entry.deadline > now && same_address(entry, track_index, control, send_index,
                                                    fx_index, fx_param_index, is_db, target);
      });
}

void TrackPoller::expire_suppressions(TimePoint now) {
  std::erase_if(suppressed_controls,
                [now](const SuppressedControl& entry) { return entry.deadline <= now; });
}

}  // namespace tallywick
