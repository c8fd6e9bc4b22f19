#pragma once

// Plug-ins whose parameters are described by a scale: how the normalized 0..1 value a host
// stores maps to the number the plug-in displays, and back. The host's own plug-ins (EQ,
// compressor, gate) are built on this so their display curves are as non-linear as the real
// ones: logarithmic frequencies, decibels of an amplitude, compression ratios.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/fx_plugin.h"

namespace tallywick::sim {

enum class Scale {
  linear,       // minimum + n * (maximum - minimum); minimum > maximum gives a falling display
  logarithmic,  // minimum * (maximum / minimum)^n, both above 0
  decibel,      // 20 log10 of the amplitude n^exponent scaled so n = 1 shows `maximum` dB;
                // n = 0 shows "-inf"
  ratio,        // 1 / (1 - n): 1:1 at 0, "inf" at 1
  toggle,       // "Off" below 0.5, "On" from 0.5; stored as 0 or 1
};

struct ScaledParam {
  std::string name;
  Scale scale = Scale::linear;
  double minimum = 0.0;
  double maximum = 1.0;
  double exponent = 1.0;   // decibel only
  std::string unit;        // appended after a blank, e.g. "Hz"; ratio appends it directly (":1")
  int decimals = 2;
  bool show_plus = false;  // positive values get a leading '+'
  double normalized = 0.0;
};

// The number `param` displays at `normalized` (clamped to 0..1); -inf / inf at the open ends
// of the decibel and ratio scales.
double scaled_value(const ScaledParam& param, double normalized);
// The normalized value whose display is `value`, clamped to 0..1 (exact inverse of
// scaled_value inside the scale's range).
double scaled_normalized(const ScaledParam& param, double value);
// The display text, independent of the process locale.
std::string scaled_text(const ScaledParam& param, double normalized);

// Fixed-point text of `value` with `decimals` digits (no "-0.00"); "-inf"/"inf" for infinities.
std::string fixed_text(double value, int decimals, bool show_plus = false);

// Clamps to 0..1; not-a-number reads 0.
double clamp_unit(double value);

// An FxPlugin whose parameters are ScaledParams.
class ScaledFx : public FxPlugin {
 public:
  ScaledFx(std::string name, std::vector<ScaledParam> params);

  std::string name() const override { return name_; }
  int param_count() const override { return static_cast<int>(params_.size()); }
  std::string param_name(int param) const override;
  double param_normalized(int param) const override;
  void set_param_normalized(int param, double normalized) override;
  std::string format_param(int param, double normalized) const override;
  // Toggles report step 1 and is-toggle; continuous parameters report no step sizes, as
  // most plug-ins do.
  std::optional<StepSizes> step_sizes(int param) const override;
  bool set_param_value(int param, double number) override;

  // The number parameter `param` displays now.
  double value(int param) const;

 protected:
  ScaledParam& param(int index) { return params_[static_cast<std::size_t>(index)]; }
  const ScaledParam& param(int index) const { return params_[static_cast<std::size_t>(index)]; }

 private:
  std::string name_;
  std::vector<ScaledParam> params_;
};

}  // namespace tallywick::sim
