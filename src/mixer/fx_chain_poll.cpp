// Reading a track's FX chain with every parameter (up to kMaxFxParams per FX) for the console,
// each parameter classified as toggle and decibel-like and given its decibel control value.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/formatted_number.h"
#include "mixer/fx_plugin_name.h"
#include "mixer/reaeq_bands.h"
#include "mixer/track_poller.h"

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

void classify_display(FxParamState& param, const char* text) {
  param.display_value = text;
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
  const int fx_count = std::min(host.TrackFX_GetCount(track), max_fx);
  for (int i = 0; i < fx_count; ++i) {
    FxState fx;
    fx.index = i;
    char fx_name[kFxTextBufferSize + 1] = {};
    if (host.TrackFX_GetFXName(track, i, fx_name, kFxTextBufferSize)) fx.name = fx_name;
    // The console sees the instance's name; whether it is the EQ, the plug-in's own name says.
    fx.is_reaeq = is_reaeq_name(fx_plugin_name(host, track, i));
    fx.enabled = host.TrackFX_GetEnabled(track, i);

    const int param_count = std::min(host.TrackFX_GetNumParams(track, i), kMaxFxParams);
    fx.params.reserve(static_cast<std::size_t>(std::max(param_count, 0)));
    for (int j = 0; j < param_count; ++j) {
      FxParamState& param = fx.params.emplace_back();
      param.index = j;
      char name[kFxTextBufferSize + 1] = {};
      if (host.TrackFX_GetParamName(track, i, j, name, kFxTextBufferSize)) param.name = name;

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
      param.no_new_value =
          is_control_suppressed(track_index, "fx_param", -1, i, j, param.is_db, now);
    }

    populate_reaeq_bands(host, track, i, fx);
    out.push_back(std::move(fx));
  }
}

}  // namespace tallywick
