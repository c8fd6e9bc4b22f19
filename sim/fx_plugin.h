#pragma once

// Plug-ins of the simulated host. The FX host functions ask the plug-in in a track's FX slot;
// each answer has a default here so a plug-in overrides only what it models (the host's EQ
// answers the EQ calls, a compressor its gain reduction, and so on).
//
// The host appends its own "Bypass" and "Wet" parameters after a plug-in's list (see
// sim/fx_slot_params.h); plug-ins describe only their own parameters.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::sim {

// Linear peak levels of one metered block, per channel (1.0 = 0 dBFS).
struct StereoPeak {
  double left = 0.0;
  double right = 0.0;
};

struct StepSizes {
  double step = 0.0;
  double small_step = 0.0;
  double large_step = 0.0;
  bool is_toggle = false;
};

// What TrackFX_GetEQParam reports for one parameter of the host's EQ.
struct EqParamInfo {
  int band_type = 0;
  int band_index = 0;
  int param_type = 0;
  double normalized = 0.0;
};

class FxPlugin {
 public:
  virtual ~FxPlugin() = default;

  // Full name as the host lists it, e.g. "VST: ReaEQ (Cockos)".
  virtual std::string name() const = 0;

  virtual int param_count() const = 0;
  // Callers have checked 0 <= param < param_count().
  virtual std::string param_name(int param) const = 0;
  virtual double param_normalized(int param) const = 0;
  virtual void set_param_normalized(int param, double normalized) = 0;
  // Display text of `param` at `normalized` (not necessarily its current value).
  virtual std::string format_param(int param, double normalized) const = 0;
  // Nothing when the plug-in reports no step sizes for the parameter.
  virtual std::optional<StepSizes> step_sizes(int param) const;
  // Sets `param` to the normalized value that displays the number `value` (what a user types
  // into the plug-in's field); false when the plug-in cannot invert its display.
  virtual bool set_param_value(int param, double value);
  // The first parameter called exactly `name`, or -1.
  int find_param(std::string_view name) const;

  // Audio, as far as meters see it: the peaks this plug-in passes on for `input`. The host
  // runs every active FX of a track in chain order before it reports the track's meters or an
  // FX's named values, and calls `bypassed()` instead for FX that do not run (bypassed,
  // offline, or the track's FX switched off). Default: unchanged / nothing to do.
  virtual StereoPeak process(StereoPeak input);
  virtual void bypassed();

  // Named configuration values; the default answers "fx_name" with name().
  virtual std::optional<std::string> named_config(std::string_view key) const;
  virtual bool set_named_config(std::string_view key, std::string_view value);

  // The host's EQ answers these; every other plug-in says no.
  virtual std::optional<EqParamInfo> eq_param(int param) const;
  virtual bool set_eq_param(int band_type, int band_index, int param_type, double value,
                            bool is_normalized);
  virtual std::optional<bool> eq_band_enabled(int band_type, int band_index) const;
  virtual bool set_eq_band_enabled(int band_type, int band_index, bool enabled);
};

// A plug-in with plain linear parameters: display = minimum + normalized * (maximum - minimum),
// two decimals, then the unit. Project files use it for any FX they list with parameters.
class GenericFx : public FxPlugin {
 public:
  struct Param {
    std::string name;
    double normalized = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    std::string unit;
    bool is_toggle = false;
  };

  GenericFx(std::string name, std::vector<Param> params);

  std::string name() const override { return name_; }
  int param_count() const override { return static_cast<int>(params_.size()); }
  std::string param_name(int param) const override;
  double param_normalized(int param) const override;
  void set_param_normalized(int param, double normalized) override;
  std::string format_param(int param, double normalized) const override;
  std::optional<StepSizes> step_sizes(int param) const override;
  bool set_param_value(int param, double value) override;

 private:
  std::string name_;
  std::vector<Param> params_;
};

// The plug-ins TrackFX_AddByName can instantiate, matched by name as the host matches them:
// an exact full name first, else the first catalogue entry whose full name contains `name`
// ignoring case. Null when no installed plug-in matches. The catalogue is in
// sim/fx_catalogue.h.
std::unique_ptr<FxPlugin> instantiate_fx(std::string_view name);

}  // namespace tallywick::sim
