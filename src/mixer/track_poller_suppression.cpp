// Echo suppression: after the poller writes a console's send or FX parameter change into the
// host, snapshots mark that value "no new value" until the suppression's deadline, so the
// console does not jump back to a host value that has not settled yet. Main thread only.

#include <algorithm>

#include "mixer/track_poller.h"

namespace tallywick {
namespace {

bool same_address(const TrackPoller::SuppressedControl& entry, std::int32_t track_index,
                  std::string_view control, std::int32_t send_index, std::int32_t fx_index,
                  std::int32_t fx_param_index, bool is_db) {
  return entry.track_index == track_index && entry.send_index == send_index &&
         entry.fx_index == fx_index && entry.fx_param_index == fx_param_index &&
         entry.is_db == is_db && entry.control == control;
}

}  // namespace

void TrackPoller::suppress_control_echo(const PendingControl& control, TimePoint deadline) {
  const ControlKindInfo* const kind = find_control_kind(control.control);
  if (kind == nullptr || !kind->suppressed) return;
  for (SuppressedControl& entry : suppressed_controls) {
    if (same_address(entry, control.track_index, control.control, control.send_index,
                     control.fx_index, control.fx_param_index, control.is_db)) {
      entry.deadline = deadline;
      return;
    }
  }
  suppressed_controls.push_back({control.track_index, control.control, control.send_index,
                                 control.fx_index, control.fx_param_index, control.is_db,
                                 deadline});
}

bool TrackPoller::is_control_suppressed(std::int32_t track_index, std::string_view control,
                                        std::int32_t send_index, std::int32_t fx_index,
                                        std::int32_t fx_param_index, bool is_db,
                                        TimePoint now) const {
  return std::any_of(suppressed_controls.begin(), suppressed_controls.end(),
                     [&](const SuppressedControl& entry) {
                       return entry.deadline > now &&
                              same_address(entry, track_index, control, send_index, fx_index,
                                           fx_param_index, is_db);
                     });
}

void TrackPoller::expire_suppressions(TimePoint now) {
  std::erase_if(suppressed_controls,
                [now](const SuppressedControl& entry) { return entry.deadline <= now; });
}

}  // namespace tallywick
