/*
 * Builds the chain's JSON as a tree, one object for each FX in chain order, giving tests a second
 * construction to hold against the streaming writer. make_fx_value settles first whether the FX
 * counts as a ReaEQ, and that decision governs the response members and which parameters are
 * listed. The band and parameter helpers only copy fields.
 */
#include "support/fx_chain_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/base64.h"
#include "protocol/reaeq_curve_codec.h"

namespace tallywick {
namespace {

// JSON has no number for infinity or NaN, so the three floating-point members that make_band_value
// writes are checked.
bool band_is_finite(const ReaEqBandState& band) {
  return std::isfinite(band.frequency_hz) && std::isfinite(band.gain_db) && std::isfinite(band.q);
}

JsonValue make_band_value(const ReaEqBandState& band) {
  JsonValue value = JsonValue::make_object();
  value.set("index", JsonValue(band.index));
  value.set("band_type", JsonValue(band.band_type));
  value.set("band_index", JsonValue(band.band_index));
  value.set("enabled", JsonValue(band.enabled));
  value.set("enabled_known", JsonValue(band.enabled_known));
  value.set("type", JsonValue(band.type));
  value.set("frequency_hz", JsonValue(band.frequency_hz));
  value.set("gain_db", JsonValue(band.gain_db));
  value.set("q", JsonValue(band.q));
  return value;
}

JsonValue make_param_value(const FxParamState& param) {
  JsonValue value = JsonValue::make_object();
  value.set("index", JsonValue(param.index));
  value.set("name", JsonValue(param.name));
  value.set("value_percent", JsonValue(param.value_percent));
  value.set("value_per_mille", JsonValue(param.value_per_mille));
  value.set("db_control_value", JsonValue(param.db_control_value));
  value.set("display_value", JsonValue(param.display_value));
  value.set("is_toggle", JsonValue(param.is_toggle));
  value.set("is_db", JsonValue(param.is_db));
  value.set("no_new_value", JsonValue(param.no_new_value));
  return value;
}

JsonValue make_fx_value(const FxState& fx) {
  // True for an FX without bands. A single non-finite band turns a ReaEQ into a plain FX:
  // reaeq_bands stays empty, the response members are left out and all parameters are listed.
  const bool bands_finite = std::ranges::all_of(fx.reaeq_bands, band_is_finite);
  const bool is_reaeq = fx.is_reaeq && bands_finite;
  JsonValue value = JsonValue::make_object();
  value.set("index", JsonValue(fx.index));
  value.set("name", JsonValue(fx.name));
  value.set("is_reaeq", JsonValue(is_reaeq));
  value.set("enabled", JsonValue(fx.enabled));
  JsonValue bands = JsonValue::make_array();
  // Depends on the bands alone, not on is_reaeq; the member is present either way.
  if (bands_finite) {
    for (const ReaEqBandState& band : fx.reaeq_bands) {
      bands.push_back(make_band_value(band));
    }
  }
  value.set("reaeq_bands", std::move(bands));
  if (is_reaeq) {
    // A curve the block cannot carry (more than six band curves) is reported as invalid.
    const std::vector<std::uint8_t> block = encode_reaeq_curve_block(fx);
    // With an empty block valid is false, the format is still given and the Base64 member is
    // absent.
    value.set("reaeq_response_valid", JsonValue(!block.empty()));
    value.set("reaeq_response_format", JsonValue(std::string(kReaEqResponseFormat)));
    if (!block.empty()) {
      value.set("reaeq_response_base64", JsonValue(encode_base64(block)));
    }
  }
  JsonValue params = JsonValue::make_array();
  for (const FxParamState& param : fx.params) {
    if (!is_reaeq || param.name == "Bypass") {
      params.push_back(make_param_value(param));
    }
  }
  value.set("params", std::move(params));
  return value;
}

}  // namespace

JsonValue make_fx_chain_value(std::span<const FxState> chain) {
  JsonValue value = JsonValue::make_array();
  for (const FxState& fx : chain) {
    value.push_back(make_fx_value(fx));
  }
  return value;
}

}  // namespace tallywick
