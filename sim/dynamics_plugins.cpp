/*
 * Models a compressor and a gate on the peaks of whole blocks: parameters are read in decibels
 * through value(), and the result is one gain for both channels. The compressor remembers its last
 * input peak, and reduction_db derives the reduction from it on demand. Both process and
 * named_config use that method, so the applied and the reported reduction agree. GlueCompressor
 * changes only how the figure is written.
 */
#include "sim/dynamics_plugins.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tallywick::sim {
namespace {

// Decibels of an amplitude n from -inf to 0 dB, shown as a bare number.
ScaledParam threshold_param(double threshold_db) {
  ScaledParam param{"Threshold", Scale::decibel, 0.0, 0.0, 1.0, "", 1, false, 0.0};
  // scaled_normalized takes the parameter itself, so the parameter is built first with position 0
  // and then given its real one.
  param.normalized = scaled_normalized(param, threshold_db);
  return param;
}

ScaledParam milliseconds(const char* name, double minimum, double maximum, double value) {
  ScaledParam param{name, Scale::logarithmic, minimum, maximum, 1.0, "ms", 1, false, 0.0};
  param.normalized = scaled_normalized(param, value);
  return param;
}

// Zero, negative and NaN peaks all fail the comparison and count as silence.
double peak_db(double peak) { return peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY; }

double db_gain(double db) { return std::isinf(db) && db < 0.0 ? 0.0 : std::pow(10.0, db / 20.0); }

std::vector<ScaledParam> compressor_params(double threshold_db, double ratio, double makeup_db) {
  ScaledParam ratio_param{"Ratio", Scale::ratio, 0.0, 0.0, 1.0, ":1", 1, false, 0.0};
  ratio_param.normalized = scaled_normalized(ratio_param, ratio);
  ScaledParam makeup{"Makeup", Scale::linear, 0.0, 24.0, 1.0, "dB", 1, true, 0.0};
  makeup.normalized = scaled_normalized(makeup, makeup_db);
  // The order must follow ReaComp::Param, since its enumerators are what value() is asked with.
  return {threshold_param(threshold_db),
          ratio_param,
          milliseconds("Attack", 0.1, 500.0, 3.0),
          milliseconds("Release", 1.0, 5000.0, 100.0),
          ScaledParam{"Knee", Scale::linear, 0.0, 24.0, 1.0, "dB", 1, false, 0.0},
          makeup,
          ScaledParam{"Limit output", Scale::toggle, 0.0, 1.0, 1.0, "", 0, false, 0.0}};
}

}  // namespace

ReaComp::ReaComp(double threshold_db, double ratio, double makeup_db)
    : ReaComp(kName, threshold_db, ratio, makeup_db) {}

ReaComp::ReaComp(std::string name, double threshold_db, double ratio, double makeup_db)
    : ScaledFx(std::move(name), compressor_params(threshold_db, ratio, makeup_db)) {}

double ReaComp::reduction_db() const {
  // A pinned reduction skips peak, threshold and ratio, so it holds during silence too.
  if (fixed_reduction_) return *fixed_reduction_;
  const double over = peak_db(input_peak_) - value(kThreshold);
  // Here -inf minus -inf is NaN, which only the negated comparison catches.
  if (!(over > 0.0)) return 0.0;  // below the threshold, or silence against a -inf threshold
  const double ratio = value(kRatio);
  // A peak of 0.5 is about -6 dB, 12 dB over a threshold of -18; at 4:1 that gives 12 * (1 - 1/4)
  // = 9 dB. An infinite ratio takes off the whole excess.
  return std::isinf(ratio) ? over : over * (1.0 - 1.0 / ratio);
}

std::optional<std::string> ReaComp::named_config(std::string_view key) const {
  if (key == "GainReduction_dB") return fixed_text(-reduction_db(), 3);
  return ScaledFx::named_config(key);
}

StereoPeak ReaComp::process(StereoPeak input) {
  // Must be stored before reduction_db is called below, or the gain would follow the previous
  // block.
  input_peak_ = std::max(input.left, input.right);
  const double gain = db_gain(value(kMakeup) - reduction_db());
  StereoPeak output{input.left * gain, input.right * gain};
  // Limiting comes after the makeup gain and caps each channel separately at 1.0, which is 0 dB.
  if (value(kLimitOutput) != 0.0) {
    output.left = std::min(output.left, 1.0);
    output.right = std::min(output.right, 1.0);
  }
  return output;
}

// A zero peak brings the computed reduction back to 0; a pinned one stays.
void ReaComp::bypassed() { input_peak_ = 0.0; }

GlueCompressor::GlueCompressor(double threshold_db, double ratio, double makeup_db)
    : ReaComp(kName, threshold_db, ratio, makeup_db) {}

std::optional<std::string> GlueCompressor::named_config(std::string_view key) const {
  // Answered before ReaComp sees the key, because its text would be negated and have three
  // decimals.
  if (key == "GainReduction_dB") return fixed_text(reduction_db(), 2);
  return ReaComp::named_config(key);
}

ReaGate::ReaGate(double threshold_db)
    : ScaledFx(kName, {threshold_param(threshold_db), milliseconds("Attack", 0.1, 500.0, 1.0),
                       ScaledParam{"Hold", Scale::linear, 0.0, 1000.0, 1.0, "ms", 1, false, 0.05},
                       milliseconds("Release", 1.0, 5000.0, 200.0),
                       ScaledParam{"Dry", Scale::decibel, 0.0, 0.0, 1.0, "", 2, false, 0.0}}) {}

StereoPeak ReaGate::process(StereoPeak input) {
  // Equality opens the gate, so with a threshold of -inf even silence passes this way. Each block
  // is judged alone: Attack, Hold and Release are not read here.
  if (peak_db(std::max(input.left, input.right)) >= value(kThreshold)) return input;
  const double dry = db_gain(value(kDry));
  return StereoPeak{input.left * dry, input.right * dry};
}

}  // namespace tallywick::sim
