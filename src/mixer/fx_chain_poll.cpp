// Reading a track's FX chain with every parameter (up to kMaxFxParams per FX) for the console,
// each parameter classified as toggle and decibel-like and given its decibel control value; and
// remembering which FX each row of the list showed (mixer/fx_rows.h).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/formatted_number.h"
#include "mixer/fx_plugin_name.h"
#include "mixer/fx_rows.h"
#include "mixer/reaeq_bands.h"
#include "mixer/track_poller.h"
#include "model/utf8_text.h"

namespace tallywick {
namespace {

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

std::int32_t rounded_fraction(double normalized, double scale) {
  return truncate_to_int32(normalized * scale + 0.5);
}

// Names and texts that mark a parameter decibel-like even without the unit in its text.
bool looks_like_db(const std::string& name, const char* text) {
  return contains(name.c_str(), "Threshold") || contains(name.c_str(), "Gain") ||
         contains(name.c_str(), "Makeup") || name == "Wet" || name == "Dry" ||
         contains(text, "+") || std::strcmp(text, "-inf") == 0;
}

// (d + 120) * 2 rounded half away from zero, within 0..280; a not-a-number reads as 0.
std::int32_t db_control_value(double decibels) {
  const double control = std::round((decibels + 120.0) * 2.0);
  if (std::isnan(control)) return 0;
  return static_cast<std::int32_t>(std::clamp(control, 0.0, 280.0));
}

// `text`: the host's formatted value, in a buffer of kFxTextBufferSize bytes.
void classify_display(FxParamState& param, const char* text) {
  assign_host_text(param.display_value, text, kFxTextBufferSize);
  const bool unit_in_text = contains(text, "dB") || contains(text, "db");
  const bool db_like = looks_like_db(param.name, text);
  param.is_db = unit_in_text || db_like;
  if (param.is_db && std::strcmp(text, "-inf") != 0) {
    param.db_control_value = db_control_value(formatted_number(text, 0.0));
  }
  if (!unit_in_text && db_like) param.display_value += " dB";
}

}  // namespace

void TrackPoller::poll_fx_chain(const ReaperApi& host, MediaTrack* track,
                                std::int32_t track_index, int max_fx, TimePoint now,
                                std::vector<FxState>& out) {
  if (track == nullptr || max_fx < 1) return;
  // The rows the console will see, containers walked into; each is read at its host address
  // and listed at its position.
  std::vector<FxRow> rows;
  read_fx_rows(host, track, max_fx, rows);
  for (std::size_t row_index = 0; row_index < rows.size(); ++row_index) {
    const FxRow& row = rows[row_index];
    const std::int32_t i = row.address;
    const auto position = static_cast<std::int32_t>(row_index);
    FxState fx;
    fx.index = position;
    fx.name = row.name;
    // The console sees the instance's name; whether it is the EQ, the plug-in's own name says.
    fx.is_reaeq = is_reaeq_name(row.plugin_name);
    fx.enabled = host.TrackFX_GetEnabled(track, i);

    const int param_count = std::min(host.TrackFX_GetNumParams(track, i), kMaxFxParams);
    fx.params.reserve(static_cast<std::size_t>(std::max(param_count, 0)));
    for (int j = 0; j < param_count; ++j) {
      FxParamState& param = fx.params.emplace_back();
      param.index = j;
      char name[kFxTextBufferSize + 1] = {};
      if (host.TrackFX_GetParamName(track, i, j, name, kFxTextBufferSize)) {
        assign_host_text(param.name, name, kFxTextBufferSize);
      }

      const double v = host.TrackFX_GetParamNormalized(track, i, j);
      param.value_percent = rounded_fraction(v, 100.0);
      param.value_per_mille = rounded_fraction(v, 1000.0);

      char text[kFxTextBufferSize + 1] = {};
      if (host.TrackFX_GetFormattedParamValue(track, i, j, text, kFxTextBufferSize)) {
        classify_display(param, text);
      }

      double step = 0.0;
      double small_step = 0.0;
      double large_step = 0.0;
      bool is_toggle = false;
      if (host.TrackFX_GetParameterStepSizes(track, i, j, &step, &small_step, &large_step,
                                             &is_toggle)) {
        param.is_toggle = is_toggle;
      }
      const EchoTarget target{track, nullptr, 0, row.has_guid, row.guid};
      param.no_new_value = is_control_suppressed(track_index, "fx_param", -1, position, j,
                                                 param.is_db, now, target);
    }

    populate_reaeq_bands(host, track, i, fx);
    out.push_back(std::move(fx));
  }
  remember_fx_rows(track_index, track, rows, now);
}

void TrackPoller::read_fx_param_value(const ReaperApi& host, MediaTrack* track,
                                      std::int32_t address, FxParamState& param) const {
  const double v = host.TrackFX_GetParamNormalized(track, address, param.index);
  param.value_percent = rounded_fraction(v, 100.0);
  param.value_per_mille = rounded_fraction(v, 1000.0);
  // As a fresh read leaves them when the host gives no text.
  param.display_value.clear();
  param.is_db = false;
  param.db_control_value = 0;
  char text[kFxTextBufferSize + 1] = {};
  if (host.TrackFX_GetFormattedParamValue(track, address, param.index, text, kFxTextBufferSize)) {
    classify_display(param, text);
  }
}

void TrackPoller::remember_fx_rows(std::int32_t track_index, MediaTrack* track,
                                   std::vector<FxRow>& rows, TimePoint now) {
  for (RememberedFxRows& entry : remembered_fx_rows) {
    if (entry.track_index != track_index) continue;
    if (entry.track == track) {
      carry_row_ages(entry.rows, rows, now);
    } else {
      for (FxRow& row : rows) row.changed_at = now;  // another track under this index
    }
    entry.track = track;
    entry.rows.swap(rows);
    return;
  }
  // The first list read for this track: what the console saw before it is unknown, so nothing
  // is held back.
  remembered_fx_rows.push_back({track_index, track, std::move(rows)});
}

const FxRow* TrackPoller::remembered_fx_row(std::int32_t track_index, const MediaTrack* track,
                                            std::int32_t row_index, bool& known) const {
  known = false;
  for (const RememberedFxRows& entry : remembered_fx_rows) {
    if (entry.track_index != track_index) continue;
    known = true;
    if (entry.track != track || row_index < 0 ||
        static_cast<std::size_t>(row_index) >= entry.rows.size()) {
      return nullptr;
    }
    return &entry.rows[static_cast<std::size_t>(row_index)];
  }
  return nullptr;
}

std::int32_t TrackPoller::fx_row_of_address(const MediaTrack* track, std::int32_t address) const {
  for (const RememberedFxRows& entry : remembered_fx_rows) {
    if (entry.track != track) continue;
    for (std::size_t k = 0; k < entry.rows.size(); ++k) {
      if (entry.rows[k].address == address) return static_cast<std::int32_t>(k);
    }
    return -1;
  }
  return address;  // no list read yet: rows and addresses are still the same numbers
}

}  // namespace tallywick
