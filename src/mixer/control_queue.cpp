// The control queue: consoles' channel controls are checked against the control vocabulary on
// their connection thread, wait in the poller until the next tick, and are then written into the
// host on the main thread. Continuous controls merge while they wait, so a fast fader costs at
// most one host write per tick.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mixer/track_poller.h"
#include "base/server_log.h"

namespace tallywick {
namespace {

using PendingControl = TrackPoller::PendingControl;

struct ValueRange {
  std::int32_t minimum;
  std::int32_t maximum;
  bool contains(std::int32_t value) const { return value >= minimum && value <= maximum; }
};

constexpr ValueRange kHalfStepRange{0, 260};
constexpr ValueRange kPanRange{-100, 100};
constexpr ValueRange kSwitchRange{0, 1};

struct ChannelControl {
  std::string_view name;
  ValueRange range;
  const char* host_key;
};

constexpr std::array<ChannelControl, 9> kChannelControls{{
    {"gain", kHalfStepRange, "D_VOL"},
    {"pan", kPanRange, "D_PAN"},
    {"mute", kSwitchRange, "B_MUTE"},
    {"solo", kSwitchRange, "I_SOLO"},
    {"invert", kSwitchRange, "B_PHASE"},
    {"record_enable", kSwitchRange, "I_RECARM"},
    {"main_send", kSwitchRange, "B_MAINSEND"},
    {"select", kSwitchRange, "I_SELECTED"},
    {"automation", {0, 4}, "I_AUTOMODE"},
}};

const ChannelControl* find_channel_control(std::string_view name) {
  for (const ChannelControl& row : kChannelControls) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::optional<ValueRange> send_control_range(std::string_view name) {
  if (name == "send_gain") return kHalfStepRange;
  if (name == "send_pan") return kPanRange;
  if (name == "send_active") return kSwitchRange;
  return std::nullopt;
}

bool is_master_channel_control(std::string_view name) {
  return name == "gain" || name == "mute" || name == "select";
}

bool is_fx_control(std::string_view name) {
  return name == "fx_param" || name == "fx_enabled" || name == "reaeq_param" ||
         name == "reaeq_enabled" || name == "reaeq_type";
}

// Continuous controls: only the newest waiting value matters.
bool is_merging(std::string_view name) {
  return name == "gain" || name == "send_gain" || name == "send_pan" || name == "fx_param" ||
         name == "reaeq_param" || name == "reaeq_enabled" || name == "reaeq_type";
}

// Controls whose effect the console wants to see in the FX detail at once.
bool requests_fx_refresh(std::string_view name) {
  return name == "reaeq_param" || name == "reaeq_enabled" || name == "reaeq_type" ||
         name == "fx_enabled";
}

// The FX-slot rules beyond the control name.
bool fx_control_in_range(std::string_view control, std::int32_t value,
                         std::int32_t fx_param_index, bool is_db, std::int32_t eq_band_type,
                         std::int32_t eq_band_index, std::int32_t eq_param_type,
                         std::int32_t eq_enabled, std::int32_t eq_ui_type) {
  if (control == "fx_enabled") return kSwitchRange.contains(value);
  if (control == "fx_param") {
    const ValueRange range{0, is_db ? 280 : 1000};
    if (fx_param_index < 0 || !range.contains(value)) {
      log_event("rejected fx_param value=" + std::to_string(value) +
                " param_index=" + std::to_string(fx_param_index) + " out of range");
      return false;
    }
    return true;
  }
  if (control == "reaeq_param") {
    return eq_band_type >= 0 && eq_band_index >= 0 && ValueRange{0, 2}.contains(eq_param_type);
  }
  if (control == "reaeq_enabled") {
    return eq_band_type >= 0 && eq_band_index >= 0 && kSwitchRange.contains(eq_enabled);
  }
  return eq_band_index >= 0 && ValueRange{0, 5}.contains(eq_ui_type);  // "reaeq_type"
}

bool same_merge_address(const PendingControl& a, const PendingControl& b) {
  return a.track_index == b.track_index && a.send_index == b.send_index &&
         a.fx_index == b.fx_index && a.fx_param_index == b.fx_param_index &&
         a.is_db == b.is_db && a.eq_band_type == b.eq_band_type &&
         a.eq_band_index == b.eq_band_index && a.eq_param_type == b.eq_param_type &&
         a.control == b.control;
}

// Half steps to a linear gain: 240 is 0 dB, one step 0.5 dB, 0 is silence.
double half_steps_to_gain(std::int32_t half_steps) {
  if (half_steps == 0) return 0.0;
  return std::pow(10.0, (half_steps - 240) * 0.5 / 20.0);
}

PendingControl channel_or_send_control(std::int32_t track_index, std::string_view control,
                                       std::int32_t value, std::int32_t send_index) {
  PendingControl pending;
  pending.track_index = track_index;
  pending.control.assign(control);
  pending.value = value;
  pending.send_index = send_index;
  return pending;
}

}  // namespace

bool TrackPoller::queue_control(std::int32_t track_index, std::string_view control,
                                std::int32_t value, std::int32_t send_index,
                                std::int32_t fx_index, std::int32_t fx_param_index, bool is_db,
                                std::int32_t eq_band_type, std::int32_t eq_band_index,
                                std::int32_t eq_param_type, std::int32_t eq_enabled,
                                std::int32_t eq_ui_type) {
  if (track_index < -1 || control.empty()) {
    log_event("rejected control, bad track_index=" + std::to_string(track_index));
    return false;
  }
  const bool master = track_index == -1;
  if (master && send_index >= 0) return false;
  if (master && fx_index < 0 && !is_master_channel_control(control)) return false;

  if (control == "reaeq_open") {
    if (fx_index >= 0 || send_index >= 0) return false;
    queue_pending_control(channel_or_send_control(track_index, control, value, -1));
    return true;
  }

  if (fx_index >= 0) {
    if (!is_fx_control(control)) {
      // The name came from the client: escaped so it cannot break the log line.
      log_event("rejected fx control, unknown control='" + escape_log_text(control) + "'");
      return false;
    }
    if (!fx_control_in_range(control, value, fx_param_index, is_db, eq_band_type, eq_band_index,
                             eq_param_type, eq_enabled, eq_ui_type)) {
      return false;
    }
    // An FX control addresses the track's chain, never a send.
    queue_pending_control({track_index, std::string(control), value, -1, fx_index,
                           fx_param_index, is_db, eq_band_type, eq_band_index, eq_param_type,
                           eq_enabled, eq_ui_type});
    return true;
  }

  if (send_index < 0) {
    const ChannelControl* row = find_channel_control(control);
    if (row == nullptr || !row->range.contains(value)) return false;
    queue_pending_control(channel_or_send_control(track_index, control, value, -1));
    return true;
  }

  const std::optional<ValueRange> range = send_control_range(control);
  if (!range) {
    log_event("rejected send control, unknown control='" + escape_log_text(control) + "'");
    return false;
  }
  if (!range->contains(value)) {
    log_event("rejected send control '" + escape_log_text(control) +
              "' value=" + std::to_string(value) + " out of range");
    return false;
  }
  queue_pending_control(channel_or_send_control(track_index, control, value, send_index));
  return true;
}

void TrackPoller::queue_pending_control(PendingControl control) {
  const bool refresh = requests_fx_refresh(control.control);
  {
    std::lock_guard lock(mutex);
    bool merged = false;
    if (is_merging(control.control)) {
      for (auto entry = pending_controls.rbegin(); entry != pending_controls.rend(); ++entry) {
        if (!same_merge_address(*entry, control)) continue;
        // The waiting entry keeps its place and takes the newest setting. The band switch and
        // band type travel outside `value`; without them the console's last press would be lost.
        entry->value = control.value;
        if (control.control == "reaeq_enabled") entry->eq_enabled = control.eq_enabled;
        if (control.control == "reaeq_type") entry->eq_ui_type = control.eq_ui_type;
        merged = true;
        break;
      }
    }
    if (!merged) pending_controls.push_back(std::move(control));
  }
  if (refresh) fx_refresh_requested.store(true);
}

void TrackPoller::apply_pending_controls(const ReaperApi& host, TimePoint now) {
  std::vector<PendingControl> controls;
  {
    std::lock_guard lock(mutex);
    controls.swap(pending_controls);
  }
  if (controls.empty()) return;

  const int track_count = host.CountTracks(nullptr);
  for (const PendingControl& control : controls) {
    if (control.track_index < -1 || control.track_index >= track_count) continue;
    MediaTrack* const track = control.track_index == -1 && host.GetMasterTrack != nullptr
                                  ? host.GetMasterTrack(nullptr)
                                  : host.GetTrack(nullptr, control.track_index);
    if (track == nullptr) continue;

    if (control.fx_index >= 0 || control.control == "reaeq_open") {
      apply_fx_control(host, track, control, now);
    } else if (control.send_index >= 0) {
      apply_send_control(host, track, control, now);
    } else {
      apply_channel_control(host, track, control);
    }
  }
}

void TrackPoller::apply_send_control(const ReaperApi& host, MediaTrack* track,
                                     const PendingControl& control, TimePoint now) {
  // The host's UI send functions number the hardware outputs first; the console counts sends
  // only, as the snapshot reports them.
  const int hardware_outputs = std::max(host.GetTrackNumSends(track, 1), 0);
  if (control.send_index > std::numeric_limits<int>::max() - hardware_outputs) return;
  const int ui_index = hardware_outputs + control.send_index;

  if (control.control == "send_gain") {
    host.SetTrackSendUIVol(track, ui_index, half_steps_to_gain(control.value), 0);
  } else if (control.control == "send_pan") {
    host.SetTrackSendUIPan(track, ui_index, control.value / 100.0, 0);
  } else {  // "send_active": mute exactly when the console switched the send off
    bool muted = false;
    if (host.GetTrackSendUIMute(track, ui_index, &muted) && (control.value == 0) != muted) {
      host.ToggleTrackSendUIMute(track, ui_index);
    }
  }
  suppress_control_echo(control, now + kControlEchoSuppressDuration);
}

void TrackPoller::apply_channel_control(const ReaperApi& host, MediaTrack* track,
                                        const PendingControl& control) {
  const ChannelControl* row = find_channel_control(control.control);
  if (row == nullptr) return;

  if (row->name == "select" && control.value == 1) {
    // Select this track only: every other track and the master lose their selection.
    const int track_count = host.CountTracks(nullptr);
    for (int index = 0; index < track_count; ++index) {
      if (MediaTrack* const other = host.GetTrack(nullptr, index)) {
        host.SetMediaTrackInfo_Value(other, "I_SELECTED", index == control.track_index ? 1.0 : 0.0);
      }
    }
    if (host.GetMasterTrack != nullptr) {
      if (MediaTrack* const master = host.GetMasterTrack(nullptr)) {
        host.SetMediaTrackInfo_Value(master, "I_SELECTED", control.track_index == -1 ? 1.0 : 0.0);
      }
    }
    return;
  }

  double value = control.value;
  if (row->name == "gain") {
    value = half_steps_to_gain(control.value);
  } else if (row->name == "pan") {
    value = control.value / 100.0;
  }
  host.SetMediaTrackInfo_Value(track, row->host_key, value);
}

}  // namespace tallywick
