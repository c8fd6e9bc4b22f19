/*
 * Converts parameter values between the normalized 0..1 number a host stores, the number on
 * display and its text, and builds a plug-in base class on those conversions. scaled_value and
 * scaled_normalized are a pair: each scale has a case in both, so a change to one curve needs the
 * matching change in the other. Text goes through scaled_value and then fixed_text. A write by
 * display number goes through scaled_normalized and then set_param_normalized, so both kinds of
 * write share its clamping and toggle rounding.
 */
#include "sim/scaled_fx.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace tallywick::sim {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Amplitude of the decibel scale at n = 1, so that n^exponent * it shows `maximum` dB.
double full_scale_amplitude(const ScaledParam& param) {
  // A maximum of 24.08 dB gives an amplitude of about 16.
  return std::pow(10.0, param.maximum / 20.0);
}

}  // namespace

// NaN is tested first because its comparisons are all false, so std::clamp would hand it through.
double clamp_unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

std::string fixed_text(double value, int decimals, bool show_plus) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0.0 ? "-inf" : "inf";
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string result(text, written.ec == std::errc{} ? written.ptr : text);
  // A value that rounds to zero shows as zero, never "-0.00".
  if (result.find_first_not_of("-0.") == std::string::npos) {
    if (result.front() == '-') result.erase(0, 1);
    return result;
  }
  if (show_plus && value > 0.0) result.insert(0, 1, '+');
  return result;
}

double scaled_value(const ScaledParam& param, double normalized) {
  const double n = clamp_unit(normalized);
  switch (param.scale) {
    case Scale::linear:
      return param.minimum + n * (param.maximum - param.minimum);
    case Scale::logarithmic:
      // Equal steps of n multiply the value by equal factors: from 20 to 24000, n = 0.5 gives
      // about 693, the geometric mean.
      return param.minimum * std::pow(param.maximum / param.minimum, n);
    case Scale::decibel:
      if (n <= 0.0) return -kInfinity;
      // With exponent 2 and a maximum of 24.08 dB, n = 0.25 gives 0.0625 * 16 = 1, which is 0 dB.
      return 20.0 * std::log10(std::pow(n, param.exponent) * full_scale_amplitude(param));
    case Scale::ratio:
      // n = 0.75 gives 4, and n = 1 is answered apart because it would divide by zero.
      return n >= 1.0 ? kInfinity : 1.0 / (1.0 - n);
    case Scale::toggle:
      return n >= 0.5 ? 1.0 : 0.0;
  }
  return 0.0;
}

double scaled_normalized(const ScaledParam& param, double value) {
  if (std::isnan(value)) return 0.0;
  switch (param.scale) {
    case Scale::linear: {
      const double span = param.maximum - param.minimum;
      // A falling scale works too, as both differences turn negative: 25 on a scale from 100 to 0
      // gives -75 / -100 = 0.75.
      return span == 0.0 ? 0.0 : clamp_unit((value - param.minimum) / span);
    }
    case Scale::logarithmic:
      if (value <= 0.0) return 0.0;
      return clamp_unit(std::log(value / param.minimum) / std::log(param.maximum / param.minimum));
    case Scale::decibel: {
      if (value == -kInfinity) return 0.0;
      const double amplitude = std::pow(10.0, value / 20.0) / full_scale_amplitude(param);
      // Undoes the exponent with its root: 0 dB under a 24.08 dB maximum is 1/16, and with
      // exponent 2 the root is 0.25.
      return clamp_unit(std::pow(amplitude, 1.0 / param.exponent));
    }
    case Scale::ratio:
      return value <= 1.0 ? 0.0 : clamp_unit(1.0 - 1.0 / value);
    case Scale::toggle:
      return value >= 0.5 ? 1.0 : 0.0;
  }
  return 0.0;
}

std::string scaled_text(const ScaledParam& param, double normalized) {
  const double value = scaled_value(param, normalized);
  if (param.scale == Scale::toggle) return value != 0.0 ? "On" : "Off";
  std::string text = fixed_text(value, param.decimals, param.show_plus);
  // Minus infinity stays the bare "-inf" the host shows for silent levels.
  if (param.unit.empty() || text == "-inf") return text;
  return param.scale == Scale::ratio ? text + param.unit : text + " " + param.unit;
}

ScaledFx::ScaledFx(std::string name, std::vector<ScaledParam> params)
    : name_(std::move(name)), params_(std::move(params)) {
  for (ScaledParam& entry : params_) {
    entry.normalized = clamp_unit(entry.normalized);
  }
}

std::string ScaledFx::param_name(int index) const { return param(index).name; }

double ScaledFx::param_normalized(int index) const { return param(index).normalized; }

void ScaledFx::set_param_normalized(int index, double normalized) {
  ScaledParam& target = param(index);
  target.normalized = clamp_unit(normalized);
  // Stores the rounded state, so a toggle set to 0.7 reads back as 1.
  if (target.scale == Scale::toggle) target.normalized = target.normalized >= 0.5 ? 1.0 : 0.0;
}

std::string ScaledFx::format_param(int index, double normalized) const {
  return scaled_text(param(index), normalized);
}

std::optional<StepSizes> ScaledFx::step_sizes(int index) const {
  if (param(index).scale != Scale::toggle) return std::nullopt;
  return StepSizes{1.0, 1.0, 1.0, true};
}

bool ScaledFx::set_param_value(int index, double number) {
  // Refused here because scaled_normalized would turn NaN into 0 and overwrite the current
  // setting. Other numbers outside the scale are clamped and still count as set.
  if (std::isnan(number)) return false;
  set_param_normalized(index, scaled_normalized(param(index), number));
  return true;
}

double ScaledFx::value(int index) const { return scaled_value(param(index), param(index).normalized); }

}  // namespace tallywick::sim
