#pragma once

// A typed view of a snapshot's "fx_chain" value: the selected strip's FX in chain order, with a
// ReaEQ's bands and its curve block still in Base64 (decode_eq_curve_base64 reads it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"

namespace tallywick {

struct FxParamView {
  std::int32_t index = 0;
  std::string name;
  std::int32_t value_percent = 0;
  std::int32_t value_per_mille = 0;
  std::int32_t db_control_value = 0;
  std::string display_value;
  bool is_toggle = false;
  bool is_db = false;
  bool no_new_value = false;
};

struct EqBandView {
  std::int32_t index = 0;       // band slot 0..5
  std::int32_t band_type = -1;  // the host's EQ band type; -1 for a slot no parameter reached
  std::int32_t band_index = -1;
  bool enabled = false;
  bool enabled_known = false;
  std::int32_t type = 0;  // console band type 0..5 (eq_band_type_name)
  double frequency_hz = 0;
  double gain_db = 0;
  double q = 0;
};

struct FxView {
  std::int32_t index = 0;
  std::string name;
  bool is_reaeq = false;
  bool enabled = false;
  std::vector<EqBandView> bands;
  bool response_valid = false;
  std::string response_format;
  std::string response_base64;
  std::vector<FxParamView> params;
};

std::vector<FxView> read_fx_chain(const JsonValue& chain);

// Console band types: 0 "low-pass", 1 "high-pass", 2 "low-shelf", 3 "high-shelf", 4 "band",
// 5 "notch"; "?" for any other number.
std::string_view eq_band_type_name(std::int32_t type);
// The console band type for one of those names (or its number), nothing for anything else.
std::optional<std::int32_t> eq_band_type_from_text(std::string_view text);

// Decibel control scale of FX parameters: value c stands for c/2 - 120 dB, 0..280.
inline constexpr std::int32_t kDbControlMax = 280;
double db_control_to_db(std::int32_t value);
// The nearest control value, nothing when the decibels lie outside -120..+20.
std::optional<std::int32_t> db_to_db_control(double db);

}  // namespace tallywick
