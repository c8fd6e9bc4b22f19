/*
 * Holds the default answers of a plug-in and the plug-in with linear parameters. The defaults
 * decline or pass audio through, so a subclass overrides just what it supports. GenericFx stores a
 * normalized value for each parameter; the display text is computed from it and the range, and
 * set_param_value runs that formula backwards and stores through set_param_normalized.
 */
#include "sim/fx_plugin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace tallywick::sim {

std::optional<StepSizes> FxPlugin::step_sizes(int) const { return std::nullopt; }

bool FxPlugin::set_param_value(int, double) { return false; }

int FxPlugin::find_param(std::string_view name) const {
  for (int i = 0; i < param_count(); ++i) {
    if (param_name(i) == name) return i;
  }
  return -1;
}

StereoPeak FxPlugin::process(StereoPeak input) { return input; }

void FxPlugin::bypassed() {}

std::optional<std::string> FxPlugin::named_config(std::string_view key) const {
  if (key == "fx_name") {
    return name();
  }
  return std::nullopt;
}

bool FxPlugin::set_named_config(std::string_view, std::string_view) { return false; }

std::optional<EqParamInfo> FxPlugin::eq_param(int) const { return std::nullopt; }

bool FxPlugin::set_eq_param(int, int, int, double, bool) { return false; }

std::optional<bool> FxPlugin::eq_band_enabled(int, int) const { return std::nullopt; }

bool FxPlugin::set_eq_band_enabled(int, int, bool) { return false; }

GenericFx::GenericFx(std::string name, std::vector<Param> params)
    : name_(std::move(name)), params_(std::move(params)) {}

std::string GenericFx::param_name(int param) const {
  return params_[static_cast<std::size_t>(param)].name;
}

double GenericFx::param_normalized(int param) const {
  return params_[static_cast<std::size_t>(param)].normalized;
}

void GenericFx::set_param_normalized(int param, double normalized) {
  Param& target = params_[static_cast<std::size_t>(param)];
  // NaN passes through clamp unchanged, so it is turned into 0 first; the stored value is then
  // within 0 to 1.
  target.normalized = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
  if (target.is_toggle) {
    // A toggle is stored as exactly 0 or 1: writing 0.7 stores 1, and 0.3 stores 0.
    target.normalized = target.normalized >= 0.5 ? 1.0 : 0.0;
  }
}

std::string GenericFx::format_param(int param, double normalized) const {
  const Param& source = params_[static_cast<std::size_t>(param)];
  if (source.is_toggle) {
    return normalized >= 0.5 ? "On" : "Off";
  }
  const double value = source.minimum + normalized * (source.maximum - source.minimum);
  // Fixed two decimals, independent of the process locale.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  // When to_chars fails the buffer's content is unspecified, so the number is left empty instead.
  std::string result(text, written.ec == std::errc{} ? written.ptr : text);
  if (!source.unit.empty()) {
    result += ' ';
    result += source.unit;
  }
  return result;
}

std::optional<StepSizes> GenericFx::step_sizes(int param) const {
  if (!params_[static_cast<std::size_t>(param)].is_toggle) {
    return std::nullopt;
  }
  return StepSizes{1.0, 1.0, 1.0, true};
}

bool GenericFx::set_param_value(int param, double value) {
  const Param& target = params_[static_cast<std::size_t>(param)];
  const double span = target.maximum - target.minimum;
  // A parameter whose two ends are equal has no inverse, and the division below would be by zero.
  if (std::isnan(value) || span == 0.0) return false;
  // Works for falling ranges as well: for 12 to -48, the value 0 gives (0 - 12) / -60 = 0.2. A
  // number outside the range ends at the nearer limit, and the call still reports success.
  set_param_normalized(param, (value - target.minimum) / span);
  return true;
}

}  // namespace tallywick::sim
