// The control queue: consoles' channel controls are checked against the control vocabulary
// (mixer/control_kinds.h) on their connection thread, wait in the poller until the next tick,
// and are then written into the host on the main thread. Merging controls merge while they wait,
// so a fast fader costs at most one host write per tick.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/server_log.h"
#include "mixer/track_poller.h"

namespace tallywick {
namespace {

using PendingControl = TrackPoller::PendingControl;

// The FX-slot rules beyond the control name.
bool fx_control_in_range(const ControlKindInfo& kind, const ChannelControl& control) {
  switch (kind.id) {
    case ControlId::fx_param: {
      const ValueRange range = control.is_db ? kDecibelControlRange : kind.range;
      if (control.fx_param_index < 0 || !range.contains(control.value)) {
        log_event("rejected fx_param value=" + std::to_string(control.value) +
                  " param_index=" + std::to_string(control.fx_param_index) + " out of range");
        return false;
      }
      return true;
    }
    case ControlId::reaeq_param:
      return control.eq_band_type >= 0 && control.eq_band_index >= 0 &&
             ValueRange{0, 2}.contains(control.eq_param_type);
    case ControlId::reaeq_enabled:
      return control.eq_band_type >= 0 && control.eq_band_index >= 0 &&
             ValueRange{0, 1}.contains(control.eq_enabled);
    case ControlId::reaeq_type:
      return control.eq_band_index >= 0 && ValueRange{0, 5}.contains(control.eq_ui_type);
    default:  // "fx_enabled"
      return kind.range.contains(control.value);
  }
}

bool same_merge_address(const PendingControl& a, const PendingControl& b) {
  return a.track_index == b.track_index && a.send_index == b.send_index &&
         a.fx_index == b.fx_index && a.fx_param_index == b.fx_param_index &&
         a.is_db == b.is_db && a.eq_band_type == b.eq_band_type &&
         a.eq_band_index == b.eq_band_index && a.eq_param_type == b.eq_param_type &&
         a.control == b.control && a.target == b.target;
}

// Half steps to a linear gain: 240 is 0 dB, one step 0.5 dB, 0 is silence.
double half_steps_to_gain(std::int32_t half_steps) {
  if (half_steps == 0) return 0.0;
  return std::pow(10.0, (half_steps - 240) * 0.5 / 20.0);
}

// A channel, send or "reaeq_open" control keeps only its address and value.
PendingControl channel_or_send_control(const ChannelControl& control, std::int32_t send_index) {
  PendingControl pending;
  pending.track_index = control.track_index;
  pending.control = control.control;
  pending.value = control.value;
  pending.send_index = send_index;
  return pending;
}

}  // namespace

bool TrackPoller::queue_control(const ChannelControl& control) {
  return queue_control(control, ControlTarget{});
}

bool TrackPoller::queue_control(const ChannelControl& control, const ControlTarget& target) {
  const std::int32_t track_index = control.track_index;
  if (track_index < -1 || control.control.empty()) {
    log_event("rejected control, bad track_index=" + std::to_string(track_index));
    return false;
  }
  const ControlKindInfo* const kind = find_control_kind(control.control);
  // The parts of the target the queued control still addresses go with it.
  const auto queue = [&](PendingControl pending) {
    pending.target = target;
    pending.target.send_known = target.send_known && pending.send_index >= 0;
    pending.target.fx_known = target.fx_known && pending.fx_index >= 0;
    queue_pending_control(std::move(pending), *kind);
  };
  const bool master = track_index == -1;
  if (master && control.send_index >= 0) return false;
  if (master && control.fx_index < 0 && (kind == nullptr || !kind->on_master)) return false;

  if (kind != nullptr && kind->kind == ControlKind::track) {
    if (control.fx_index >= 0 || control.send_index >= 0) return false;
    queue(channel_or_send_control(control, -1));
    return true;
  }

  if (control.fx_index >= 0) {
    if (kind == nullptr || kind->kind != ControlKind::fx) {
      // The name came from the client: escaped so it cannot break the log line.
      log_event("rejected fx control, unknown control='" + escape_log_text(control.control) + "'");
      return false;
    }
    if (!fx_control_in_range(*kind, control)) return false;
    // An FX control addresses the track's chain, never a send.
    PendingControl pending = control;
    pending.send_index = -1;
    queue(std::move(pending));
    return true;
  }

  if (control.send_index < 0) {
    if (kind == nullptr || kind->kind != ControlKind::channel ||
        !kind->range.contains(control.value)) {
      return false;
    }
    queue(channel_or_send_control(control, -1));
    return true;
  }

  if (kind == nullptr || kind->kind != ControlKind::send) {
    log_event("rejected send control, unknown control='" + escape_log_text(control.control) + "'");
    return false;
  }
  if (!kind->range.contains(control.value)) {
    log_event("rejected send control '" + escape_log_text(control.control) +
              "' value=" + std::to_string(control.value) + " out of range");
    return false;
  }
  queue(channel_or_send_control(control, control.send_index));
  return true;
}

void TrackPoller::queue_pending_control(PendingControl control, const ControlKindInfo& kind) {
  {
    std::lock_guard lock(mutex);
    bool merged = false;
    if (kind.merges) {
      for (auto entry = pending_controls.rbegin(); entry != pending_controls.rend(); ++entry) {
        if (!same_merge_address(*entry, control)) continue;
        // The waiting entry keeps its place and takes the newest setting. The band switch and
        // band type travel outside `value`; without them the console's last press would be lost.
        entry->value = control.value;
        if (kind.id == ControlId::reaeq_enabled) entry->eq_enabled = control.eq_enabled;
        if (kind.id == ControlId::reaeq_type) entry->eq_ui_type = control.eq_ui_type;
        merged = true;
        break;
      }
    }
    if (!merged) pending_controls.push_back(std::move(control));
    ++controls_queued;
  }
  if (kind.asks_fx_read) fx_refresh_requested.store(true);
}

void TrackPoller::apply_pending_controls(const ReaperApi& host, TimePoint now) {
  // Swapped with the queue, and handed back empty: the two lists keep their storage.
  std::vector<PendingControl>& controls = taken_controls;
  controls.clear();
  {
    std::lock_guard lock(mutex);
    controls.swap(pending_controls);
    controls_taken = controls_queued;
  }
  if (controls.empty()) return;

  for (PendingControl& control : controls) {
    MediaTrack* const track = resolve_control_now(host, control);
    if (track == nullptr) continue;

    // Queued controls passed queue_control, so their indices match their kind.
    const ControlKindInfo* const kind = find_control_kind(control.control);
    if (kind == nullptr) continue;
    switch (kind->kind) {
      case ControlKind::fx:
      case ControlKind::track:
        apply_fx_control(host, track, control, *kind, now);
        break;
      case ControlKind::send:
        apply_send_control(host, track, control, *kind, now);
        break;
      case ControlKind::channel:
        apply_channel_control(host, track, control, *kind, now);
        break;
    }
  }
}

MediaTrack* TrackPoller::resolve_control_now(const ReaperApi& host,
                                             PendingControl& control) const {
  const ControlTarget& target = control.target;
  MediaTrack* track = nullptr;
  if (control.track_index == -1) {
    track = host.GetMasterTrack != nullptr ? host.GetMasterTrack(nullptr) : nullptr;
  } else if (target.track_known) {
    // The track the console's snapshots showed at its position, wherever it is now. The
    // generation is written by this thread alone.
    const std::int32_t index =
        find_track_index(host, target.track, generation, control.track_index);
    if (index < 0) {
      log_event("dropped control '" + escape_log_text(control.control) +
                "' track=" + std::to_string(control.track_index) +
                ": the track the console showed there is gone");
      return nullptr;
    }
    control.track_index = index;
    track = host.GetTrack(nullptr, index);
  } else if (control.track_index >= 0 && control.track_index < host.CountTracks(nullptr)) {
    track = host.GetTrack(nullptr, control.track_index);
  }
  if (track == nullptr) return nullptr;
  if (target.send_known) {
    const std::int32_t send = find_send_index(host, track, target.send);
    if (send < 0) {
      log_event("dropped control '" + escape_log_text(control.control) +
                "' track=" + std::to_string(control.track_index) +
                " send=" + std::to_string(control.send_index) +
                ": the send the console showed there is gone");
      return nullptr;
    }
    control.send_index = send;
  }
  return track;
}

void TrackPoller::apply_send_control(const ReaperApi& host, MediaTrack* track,
                                     const PendingControl& control, const ControlKindInfo& kind,
                                     TimePoint now) {
  // The host's UI send functions number the hardware outputs first; the console counts sends
  // only, as the snapshot reports them.
  const int hardware_outputs = std::max(host.GetTrackNumSends(track, 1), 0);
  if (control.send_index > std::numeric_limits<int>::max() - hardware_outputs) return;
  const int ui_index = hardware_outputs + control.send_index;
  // Read once: the move's end and the echo suppression find the send by it.
  const GestureTarget send = read_send_target(host, track, control.send_index);

  switch (kind.id) {
    case ControlId::send_gain:
      edit_send_level(host, track, control, send, ui_index, half_steps_to_gain(control.value),
                      now);
      break;
    case ControlId::send_pan:
      edit_send_level(host, track, control, send, ui_index, control.value / 100.0, now);
      break;
    default: {  // "send_active": mute exactly when the console switched the send off
      bool muted = false;
      if (host.GetTrackSendUIMute(track, ui_index, &muted) && (control.value == 0) != muted) {
        host.ToggleTrackSendUIMute(track, ui_index);
      }
      break;
    }
  }
  const EchoTarget target{track, send.send_destination, send.send_occurrence, false, Guid{}};
  suppress_control_echo(control, now + kControlEchoSuppressDuration, target);
}

void TrackPoller::apply_channel_control(const ReaperApi& host, MediaTrack* track,
                                        const PendingControl& control,
                                        const ControlKindInfo& kind, TimePoint now) {
  double value = control.value;
  if (kind.id == ControlId::gain) {
    value = half_steps_to_gain(control.value);
  } else if (kind.id == ControlId::pan) {
    value = control.value / 100.0;
  }
  edit_channel(host, track, control, kind, value, now);
}

}  // namespace tallywick
