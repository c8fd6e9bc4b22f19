/*
 * Turns a JSON FX chain into plain structs and converts the two small scales that go with it.
 * read_fx_chain walks the array in order and hands each entry to read_fx, which in turn builds the
 * entry's bands and parameters. Integers go through read_i32, so they saturate at 32 bits. The
 * band-type and decibel functions are independent of that reading and share no changing state.
 */
#include "fx_chain_view.h"

#include <array>
#include <charconv>
#include <cmath>

#include "json_fields.h"

namespace tallywick {
namespace {

bool read_bool(const JsonValue& object, std::string_view key) {
  return object.member(key).as_bool(false);
}

FxParamView read_param(const JsonValue& param) {
  FxParamView view;
  view.index = read_i32(param, "index", 0);
  view.name = param.member("name").as_string();
  view.value_percent = read_i32(param, "value_percent", 0);
  view.value_per_mille = read_i32(param, "value_per_mille", 0);
  view.db_control_value = read_i32(param, "db_control_value", 0);
  view.display_value = param.member("display_value").as_string();
  view.is_toggle = read_bool(param, "is_toggle");
  view.is_db = read_bool(param, "is_db");
  view.no_new_value = read_bool(param, "no_new_value");
  return view;
}

EqBandView read_band(const JsonValue& band) {
  EqBandView view;
  view.index = read_i32(band, "index", 0);
  // -1 rather than 0 as the fallback, so that an absent number cannot pass for a real type or
  // index 0.
  view.band_type = read_i32(band, "band_type", -1);
  view.band_index = read_i32(band, "band_index", -1);
  view.enabled = read_bool(band, "enabled");
  view.enabled_known = read_bool(band, "enabled_known");
  view.type = read_i32(band, "type", 0);
  view.frequency_hz = band.member("frequency_hz").as_double(0);
  view.gain_db = band.member("gain_db").as_double(0);
  view.q = band.member("q").as_double(0);
  return view;
}

FxView read_fx(const JsonValue& fx) {
  FxView view;
  view.index = read_i32(fx, "index", 0);
  view.name = fx.member("name").as_string();
  view.is_reaeq = read_bool(fx, "is_reaeq");
  view.enabled = read_bool(fx, "enabled");
  for (const JsonValue& band : fx.member("reaeq_bands").items()) {
    view.bands.push_back(read_band(band));
  }
  view.response_valid = read_bool(fx, "reaeq_response_valid");
  view.response_format = fx.member("reaeq_response_format").as_string();
  // Kept as text; nothing here checks it against response_valid or response_format.
  view.response_base64 = fx.member("reaeq_response_base64").as_string();
  for (const JsonValue& param : fx.member("params").items()) {
    view.params.push_back(read_param(param));
  }
  return view;
}

// The position in this array is the type number, and both lookups below depend on it: reordering
// the names changes what they mean.
constexpr std::array<std::string_view, 6> kBandTypeNames{"low-pass",   "high-pass", "low-shelf",
                                                          "high-shelf", "band",      "notch"};

}  // namespace

std::vector<FxView> read_fx_chain(const JsonValue& chain) {
  std::vector<FxView> views;
  for (const JsonValue& fx : chain.items()) views.push_back(read_fx(fx));
  return views;
}

std::string_view eq_band_type_name(std::int32_t type) {
  if (type < 0 || static_cast<std::size_t>(type) >= kBandTypeNames.size()) return "?";
  return kBandTypeNames[static_cast<std::size_t>(type)];
}

std::optional<std::int32_t> eq_band_type_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kBandTypeNames.size(); ++i) {
    if (text == kBandTypeNames[i]) return static_cast<std::int32_t>(i);
  }
  std::int32_t number = -1;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text has to be the number: "3" gives 3, while "3x" stops early, "6" is out of range
  // and an empty text fails to parse.
  if (result.ec == std::errc() && result.ptr == text.data() + text.size() && number >= 0 &&
      static_cast<std::size_t>(number) < kBandTypeNames.size()) {
    return number;
  }
  return std::nullopt;
}

double db_control_to_db(std::int32_t value) { return value / 2.0 - 120.0; }

std::optional<std::int32_t> db_to_db_control(double db) {
  // NaN would fail both range comparisons below and reach the integer cast, where its result is
  // undefined.
  if (!std::isfinite(db)) return std::nullopt;
  // Two control steps make one decibel, so -12.3 dB gives 215.4, rounds to 215 and reads back as
  // -12.5 dB.
  const double control = std::round((db + 120.0) * 2.0);
  if (control < 0 || control > kDbControlMax) return std::nullopt;
  return static_cast<std::int32_t>(control);
}

}  // namespace tallywick
