/*
 * Answers parameter queries from a vector, where a parameter's position is its number, and band
 * type queries from a map keyed by slot. Tests build the vector with the free helpers at the end
 * and hand it to the constructor. After that only a parameter's normalized value can change; texts
 * and EQ details stay as scripted.
 */
#pragma once

// A host EQ ("VST: ReaEQ (Cockos)") for the FX tests that reports exactly the parameters,
// texts and band codes a test gives it, every band switched on.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/fx_plugin.h"

namespace tallywick::test {

class ScriptedEq : public sim::FxPlugin {
 public:
  struct Param {
    std::string name;
    // Left empty, eq_param reports no EQ details for this parameter.
    std::optional<sim::EqParamInfo> eq;
    std::string text;
    double normalized = 0.5;
  };

  ScriptedEq(std::vector<Param> params, std::map<int, std::string> band_codes)
      : params_(std::move(params)), band_codes_(std::move(band_codes)) {}

  std::string name() const override { return "VST: ReaEQ (Cockos)"; }
  int param_count() const override { return static_cast<int>(params_.size()); }
  std::string param_name(int param) const override { return at(param).name; }
  double param_normalized(int param) const override { return at(param).normalized; }
  void set_param_normalized(int param, double normalized) override {
    params_[static_cast<std::size_t>(param)].normalized = normalized;
  }
  // The value asked about is ignored, so the text does not follow set_param_normalized.
  std::string format_param(int param, double) const override { return at(param).text; }
  std::optional<std::string> named_config(std::string_view key) const override {
    for (const auto& [slot, code] : band_codes_) {
      // The whole key must match: an entry for slot 2 answers "BANDTYPE2", and a key without an
      // entry gives nullopt.
      if (key == "BANDTYPE" + std::to_string(slot)) return code;
    }
    return std::nullopt;
  }
  std::optional<sim::EqParamInfo> eq_param(int param) const override { return at(param).eq; }
  std::optional<bool> eq_band_enabled(int, int) const override { return true; }

 private:
  // Callers must keep param between 0 and param_count() - 1, since the index is used unchecked.
  const Param& at(int param) const { return params_[static_cast<std::size_t>(param)]; }
  std::vector<Param> params_;
  std::map<int, std::string> band_codes_;
};

// The helpers differ in the third EqParamInfo value: 0 here, 1 for gain, 2 for width.
inline ScriptedEq::Param freq(std::string name, int type, int index, std::string text) {
  return {std::move(name), sim::EqParamInfo{type, index, 0, 0.5}, std::move(text), 0.5};
}
inline ScriptedEq::Param gain(std::string name, int type, int index, std::string text) {
  return {std::move(name), sim::EqParamInfo{type, index, 1, 0.5}, std::move(text), 0.5};
}
inline ScriptedEq::Param width(std::string name, int type, int index, std::string text = "1.00 oct") {
  return {std::move(name), sim::EqParamInfo{type, index, 2, 0.5}, std::move(text), 0.5};
}

}  // namespace tallywick::test
