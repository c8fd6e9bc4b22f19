/*
 * Streams a chain of FX into a JSON message under way. For each FX, write_fx first decides whether
 * it goes out as a ReaEQ, and that one decision then governs the flag, the curve members and which
 * parameters are listed.
 */
#include "protocol/fx_chain_value.h"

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

// The poller never reports such bands; if one slips by, the FX goes out as a plain FX rather
// than as JSON the serializer cannot write faithfully.
bool band_is_finite(const ReaEqBandState& band) {
  return std::isfinite(band.frequency_hz) && std::isfinite(band.gain_db) && std::isfinite(band.q);
}

void write_band(JsonStreamWriter& out, const ReaEqBandState& band) {
  out.begin_object();
  out.int_member("index", band.index);
  out.int_member("band_type", band.band_type);
  out.int_member("band_index", band.band_index);
  out.bool_member("enabled", band.enabled);
  out.bool_member("enabled_known", band.enabled_known);
  out.int_member("type", band.type);
  out.double_member("frequency_hz", band.frequency_hz);
  out.double_member("gain_db", band.gain_db);
  out.double_member("q", band.q);
  out.end_object();
}

void write_param(JsonStreamWriter& out, const FxParamState& param) {
  out.begin_object();
  out.int_member("index", param.index);
  out.string_member("name", param.name);
  out.int_member("value_percent", param.value_percent);
  out.int_member("value_per_mille", param.value_per_mille);
  out.int_member("db_control_value", param.db_control_value);
  out.string_member("display_value", param.display_value);
  out.bool_member("is_toggle", param.is_toggle);
  out.bool_member("is_db", param.is_db);
  out.bool_member("no_new_value", param.no_new_value);
  out.end_object();
}

void write_fx(JsonStreamWriter& out, const FxState& fx) {
  // all_of holds for an empty list, so an FX flagged as ReaEQ that has no bands still goes out as
  // one.
  const bool bands_finite = std::ranges::all_of(fx.reaeq_bands, band_is_finite);
  const bool is_reaeq = fx.is_reaeq && bands_finite;
  out.begin_object();
  out.int_member("index", fx.index);
  out.string_member("name", fx.name);
  out.bool_member("is_reaeq", is_reaeq);
  out.bool_member("enabled", fx.enabled);
  out.key("reaeq_bands");
  out.begin_array();
  // One non-finite band empties the whole array, not just its own entry; the member itself stays.
  if (bands_finite) {
    for (const ReaEqBandState& band : fx.reaeq_bands) write_band(out, band);
  }
  out.end_array();
  if (is_reaeq) {
    const std::vector<std::uint8_t> block = encode_reaeq_curve_block(fx);
    // An empty block means there is no curve to send: the flag reads false, the format is still
    // named and the Base64 member is left out.
    out.bool_member("reaeq_response_valid", !block.empty());
    out.string_member("reaeq_response_format", kReaEqResponseFormat);
    if (!block.empty()) {
      // Base64 needs no escaping: it is encoded straight into the message.
      out.key("reaeq_response_base64");
      // The size announced here must match what encode_base64_to writes, since the callback gets
      // only a bare pointer.
      out.unescaped_string(base64_encoded_size(block.size()),
                           [&block](char* room) { encode_base64_to(block, room); });
    }
  }
  out.key("params");
  out.begin_array();
  for (const FxParamState& param : fx.params) {
    // Leaving parameters out does not renumber the rest: each one written keeps its own index.
    if (!is_reaeq || param.name == "Bypass") write_param(out, param);
  }
  out.end_array();
  out.end_object();
}

}  // namespace

void write_fx_chain_value(JsonStreamWriter& out, std::span<const FxState> chain) {
  out.begin_array();
  for (const FxState& fx : chain) write_fx(out, fx);
  out.end_array();
}

}  // namespace tallywick
