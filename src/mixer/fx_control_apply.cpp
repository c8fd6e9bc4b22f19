// The FX branch of control application: FX switches and parameters, ReaEQ band type, switch,
// frequency, gain and Q, and opening a ReaEQ on a track. A control addresses a row of the
// console's FX list and acts on the FX that row showed, or on nothing (mixer/fx_rows.h).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "base/server_log.h"
#include "fx/formatted_number.h"
#include "fx/reaeq_band_slots.h"
#include "fx/reaeq_math.h"
#include "mixer/host_edits.h"
#include "mixer/reaeq_bands.h"
#include "mixer/track_poller.h"

namespace tallywick {
namespace {

constexpr int kEqFrequency = 0;
constexpr int kEqGain = 1;
constexpr int kEqBandwidth = 2;
constexpr double kLnThousand = 6.907755278982137;  // 20 Hz .. 20 kHz span three decades

// A guess that is not a number (the log of a non-positive frequency) becomes 0.
double clamp_unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

}  // namespace

int TrackPoller::ensure_reaeq(MediaTrack* track) {
  ReaperApi host;
  {
    std::lock_guard lock(mutex);
    host = api;
  }
  return tallywick::ensure_reaeq(host, track);
}

std::int32_t TrackPoller::live_reaeq_band(const ReaperApi& host, MediaTrack* track,
                                          const PendingControl& control, std::int32_t fx,
                                          std::int32_t param_type, std::int32_t& param_out) {
  // A band is its slot with the type the console named: the slot's parameter is found through
  // the cache, its type and index among the bands of that type are read now. A type changed in
  // the EQ since (of this band, or of one before it, which renumbers the bands of a type) would
  // otherwise send the change to another band.
  const std::int32_t param = fx_mapping_cache.reaeq_param_index(
      host, track, fx, control.eq_band_type, control.eq_band_index, param_type);
  param_out = param;
  int band_type = -1;
  int band_index = -1;
  int reported_param_type = -1;
  double normalized = 0.0;
  if (param >= 0 && host.TrackFX_GetEQParam != nullptr &&
      host.TrackFX_GetEQParam(track, fx, param, &band_type, &band_index, &reported_param_type,
                              &normalized) &&
      band_type == control.eq_band_type && band_index >= 0) {
    return band_index;
  }
  log_event("dropped EQ control '" + escape_log_text(control.control) + "' track=" +
            std::to_string(control.track_index) + " fx=" + std::to_string(control.fx_index) +
            " band=" + std::to_string(control.eq_band_index) +
            ": the band no longer has the type the console showed");
  // The console gets the EQ as it is now at once.
  fx_refresh_requested.store(true);
  return -1;
}

std::int32_t TrackPoller::control_fx_address(const ReaperApi& host, MediaTrack* track,
                                             const PendingControl& control, TimePoint now) const {
  // The FX the console's snapshots showed in the row, wherever it is now: exact, so it needs no
  // settling time.
  if (control.target.fx_known) return find_fx_address(host, track, control.target.fx.guid);
  bool known = false;
  const FxRow* row = remembered_fx_row(control.track_index, track, control.fx_index, known);
  // No list was read for this track yet, so the console cannot have seen rows that differ from
  // the host's positions.
  if (!known) return control.fx_index;
  if (row == nullptr) return -1;
  // A row that began to show another FX moments ago may still show the old one on the console.
  if (row->changed_at.time_since_epoch().count() != 0 && now - row->changed_at < kFxRowSettleTime) {
    return -1;
  }
  return current_row_address(host, track, *row);
}

void TrackPoller::apply_fx_control(const ReaperApi& host, MediaTrack* track,
                                   const PendingControl& control, const ControlKindInfo& kind,
                                   TimePoint now) {
  if (kind.id == ControlId::reaeq_open) {
    ensure_reaeq(track);
    return;
  }
  if (control.fx_index < 0) return;
  // The console addresses the row it saw; the host the FX that row showed, wherever it is now.
  const std::int32_t fx = control_fx_address(host, track, control, now);
  if (fx < 0) {
    log_event("refused FX control '" + escape_log_text(control.control) +
              "' track=" + std::to_string(control.track_index) +
              " fx=" + std::to_string(control.fx_index) + ": the row no longer holds its FX");
    // The console gets the list as it is now at once.
    fx_refresh_requested.store(true);
    return;
  }

  switch (kind.id) {
    case ControlId::fx_enabled: {
      // One undo point for a change, none for a value that changes nothing.
      const bool enable = control.value != 0;
      if (host.TrackFX_GetEnabled(track, fx) == enable) break;
      host.TrackFX_SetEnabled(track, fx, enable);
      if (host.TrackFX_GetEnabled(track, fx) == enable) {
        mark_fx_edit(host, control.track_index, "TALLYWICK: FX bypass");
      }
      break;
    }
    case ControlId::reaeq_type: {
      if (control.eq_band_index < 0 || control.eq_ui_type < 0 || control.eq_ui_type > 5) return;
      char key[24] = {};
      std::snprintf(key, sizeof key, "BANDTYPE%d", static_cast<int>(control.eq_band_index));
      char text[16] = {};
      std::snprintf(text, sizeof text, "%d",
                    static_cast<int>(reaeq_native_type_from_ui(control.eq_ui_type)));
      if (host.TrackFX_SetNamedConfigParm == nullptr) return;
      char before[16] = {};
      const bool known = host.TrackFX_GetNamedConfigParm != nullptr &&
                         host.TrackFX_GetNamedConfigParm(track, fx, key, before, sizeof before);
      if (known && std::strcmp(before, text) == 0) break;
      if (host.TrackFX_SetNamedConfigParm(track, fx, key, text)) {
        mark_fx_edit(host, control.track_index, "TALLYWICK: EQ band type");
      }
      break;
    }
    case ControlId::reaeq_enabled: {
      if (control.eq_band_type < 0 || control.eq_band_index < 0 ||
          (control.eq_enabled != 0 && control.eq_enabled != 1)) {
        return;
      }
      std::int32_t param = -1;
      const std::int32_t band = live_reaeq_band(host, track, control, fx, -1, param);
      if (band < 0) return;
      const bool enable = control.eq_enabled != 0;
      const bool changes =
          host.TrackFX_GetEQBandEnabled == nullptr ||
          host.TrackFX_GetEQBandEnabled(track, fx, control.eq_band_type, band) != enable;
      if (changes && host.TrackFX_SetEQBandEnabled(track, fx, control.eq_band_type, band, enable)) {
        mark_fx_edit(host, control.track_index, "TALLYWICK: EQ band switch");
      }
      break;
    }
    case ControlId::reaeq_param:
      if (control.eq_band_type < 0 || control.eq_band_index < 0 || control.eq_param_type < 0) {
        return;
      }
      if (!apply_reaeq_param(host, track, control, fx, kind, now)) return;
      break;
    case ControlId::fx_param: {
      if (control.fx_param_index < 0) return;
      char param_name[kFxTextBufferSize + 1] = {};
      if (host.TrackFX_GetParamName(track, fx, control.fx_param_index, param_name,
                                    kFxTextBufferSize) &&
          std::strcmp(param_name, "Bypass") == 0) {
        // A switch, even when a knob sends it: one undo point for each change, none for the
        // values that change nothing.
        const bool enable = control.value > 499;
        if (host.TrackFX_GetEnabled(track, fx) != enable) {
          host.TrackFX_SetEnabled(track, fx, enable);
          mark_fx_edit(host, control.track_index, "TALLYWICK: FX bypass");
        }
      } else {
        const double normalized = control.is_db
                                      ? fx_mapping_cache.normalized_for_db_control(
                                            host, track, fx, control.fx_param_index, control.value)
                                      : control.value / 1000.0;
        host.TrackFX_SetParamNormalized(track, fx, control.fx_param_index, normalized);
        if (kind.continuous) note_fx_move(host, track, control, fx, control.fx_param_index, now);
      }
      break;
    }
    default:
      return;
  }
  EchoTarget target{track, nullptr, 0, false, Guid{}};
  if (host.TrackFX_GetFXGUID != nullptr) {
    if (const Guid* const guid = host.TrackFX_GetFXGUID(track, fx)) {
      target.has_fx_guid = true;
      target.fx_guid = *guid;
    }
  }
  suppress_control_echo(control, now + kControlEchoSuppressDuration, target);
}

bool TrackPoller::apply_reaeq_param(const ReaperApi& host, MediaTrack* track,
                                    const PendingControl& control, std::int32_t fx,
                                    const ControlKindInfo& kind, TimePoint now) {
  std::int32_t param = -1;
  if (live_reaeq_band(host, track, control, fx, control.eq_param_type, param) < 0) return false;

  double target = 0.0;
  double guess = 0.0;
  if (control.eq_param_type == kEqFrequency) {
    target = control.value;
    guess = clamp_unit(std::log(target / 20.0) / kLnThousand);
  } else if (control.eq_param_type == kEqGain) {
    target = control.value / 10.0;
    guess = clamp_unit((20.0 + target) / 40.0);
  } else if (control.eq_param_type == kEqBandwidth) {
    const double quality = control.value / 1000.0;
    const std::int32_t frequency_param = fx_mapping_cache.reaeq_param_index(
        host, track, fx, control.eq_band_type, control.eq_band_index, kEqFrequency);
    double frequency = 0.0;
    if (frequency_param >= 0) {
      const double n = host.TrackFX_GetParamNormalized(track, fx, frequency_param);
      char text[kFxTextBufferSize + 1] = {};
      host.TrackFX_GetFormattedParamValue(track, fx, frequency_param, text, kFxTextBufferSize);
      frequency = formatted_number(text, n * 20000.0);
    }
    const std::int32_t gain_param = fx_mapping_cache.reaeq_param_index(
        host, track, fx, control.eq_band_type, control.eq_band_index, kEqGain);
    if (gain_param < 0 || frequency_param < 0) return false;
    char text[kFxTextBufferSize + 1] = {};
    if (!host.TrackFX_GetFormattedParamValue(track, fx, gain_param, text, kFxTextBufferSize)) {
      return false;
    }
    const double gain = formatted_number(text, std::numeric_limits<double>::quiet_NaN());
    const auto type =
        static_cast<reaeq::FilterType>(reaeq_native_type(host, track, fx, control.eq_band_index));
    const double bandwidth =
        reaeq::bandwidth_from_quality(type, quality, frequency, gain, reaeq_sample_rate_hz(host));
    if (!std::isfinite(bandwidth) || bandwidth <= 0.0) return false;
    target = bandwidth;
    guess = clamp_unit(bandwidth / 10.0);
  } else {
    return true;  // nothing to write, yet the control counts as applied
  }
  const double normalized =
      fx_mapping_cache.normalized_for_formatted_number(host, track, fx, param, target, guess);
  host.TrackFX_SetParamNormalized(track, fx, param, normalized);
  if (kind.continuous) note_fx_move(host, track, control, fx, param, now);
  return true;
}

}  // namespace tallywick
