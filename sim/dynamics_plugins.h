#pragma once

// The host's dynamics plug-ins, as far as meters and the FX functions see them.
//
// "VST: ReaComp (Cockos)": Threshold (decibels of the amplitude n: "-inf" at 0, "-18.0" at
// 0.126, "0.0" at 1; a bare number as the plug-in shows it), Ratio ("4.0:1", 1/(1-n), "inf:1"
// at 1), Attack (ms, logarithmic), Release (ms, logarithmic), Knee (dB), Makeup ("+3.0 dB")
// and the toggle "Limit output". Its gain reduction follows the louder channel of the block it
// last processed: (input dB - threshold) * (1 - 1/ratio) above the threshold, 0 below it and
// while it does not run. "GainReduction_dB" reads it as a negative decimal text ("-4.500";
// "0.000" without reduction); a test may pin it with set_fixed_reduction.
//
// "VST: ReaGate (Cockos)": Threshold (as the compressor's), Attack, Hold, Release and "Dry"
// (decibels of the amplitude n; "-inf" at 0, the default). Blocks whose louder channel stays
// below the threshold pass at the Dry level; louder blocks pass unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "sim/scaled_fx.h"

namespace tallywick::sim {

class ReaComp : public ScaledFx {
 public:
  static constexpr const char* kName = "VST: ReaComp (Cockos)";
  enum Param { kThreshold, kRatio, kAttack, kRelease, kKnee, kMakeup, kLimitOutput };

  ReaComp(double threshold_db = -18.0, double ratio = 4.0, double makeup_db = 0.0);
  // Another compressor with ReaComp's controls and behaviour under another name.
  ReaComp(std::string name, double threshold_db, double ratio, double makeup_db);

  // The current reduction in dB (positive), as "GainReduction_dB" reports it negated.
  double reduction_db() const;
  // Pins the reported and applied reduction (positive dB); nothing returns to the computed one.
  void set_fixed_reduction(std::optional<double> reduction_db) { fixed_reduction_ = reduction_db; }

  std::optional<std::string> named_config(std::string_view key) const override;
  StereoPeak process(StereoPeak input) override;
  void bypassed() override;

 private:
  double input_peak_ = 0.0;  // louder channel of the last processed block
  std::optional<double> fixed_reduction_;
};

// "VST3: Glue Compressor (Northbound Audio)": a compressor of another maker that also reports
// "GainReduction_dB" to the host, as a positive decimal text with two decimals ("4.50"). Its
// controls and behaviour are ReaComp's.
class GlueCompressor : public ReaComp {
 public:
  static constexpr const char* kName = "VST3: Glue Compressor (Northbound Audio)";

  GlueCompressor(double threshold_db = -18.0, double ratio = 4.0, double makeup_db = 0.0);

  std::optional<std::string> named_config(std::string_view key) const override;
};

class ReaGate : public ScaledFx {
 public:
  static constexpr const char* kName = "VST: ReaGate (Cockos)";
  enum Param { kThreshold, kAttack, kHold, kRelease, kDry };

  explicit ReaGate(double threshold_db = -40.0);

  StereoPeak process(StereoPeak input) override;
};

}  // namespace tallywick::sim
