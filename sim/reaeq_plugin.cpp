/*
 * Models an equaliser as a flat list of scaled parameters, three per band and then one global
 * gain, with each band's type and enabled flag kept beside it. Callers reach a band either by
 * slot, through the named configuration keys, or by host band type plus its position among bands
 * of that type. Both routes end at the same parameters and flags. Changing a type therefore
 * renames parameters under by-type naming and can shift the positions of other bands.
 */
#include "sim/reaeq_plugin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace tallywick::sim {
namespace {

constexpr int kBandCode = 8;
constexpr double kGainFullScaleDb = 24.082399653118497;  // 20 log10 16

// Host band type per ReaEQ code 0..10.
constexpr std::array<int, 11> kHostBandTypes = {1, 4, 2, 5, 0, 8, 3, 6, 2, 2, 7};

// How the older by-type parameter names spell each code; none ends in a digit.
constexpr std::array<const char*, 11> kTypeLabels = {
    "Low Shelf", "High Shelf", "Band Alt", "Low Pass", "High Pass",     "All Pass",
    "Notch",     "Band Pass",  "Band",     "Band Alt", "Parallel BP"};

bool valid_code(int code) { return code >= 0 && code <= 10; }

ScaledParam frequency_param() {
  return ScaledParam{"", Scale::logarithmic, 20.0, 24000.0, 1.0, "Hz", 1, false, 0.0};
}

ScaledParam gain_param(std::string name) {
  return ScaledParam{std::move(name), Scale::decibel, 0.0, kGainFullScaleDb, 2.0, "dB", 2, true,
                     0.25};
}

ScaledParam bandwidth_param() {
  return ScaledParam{"", Scale::logarithmic, 0.05, 4.0, 1.0, "oct", 2, false, 0.0};
}

// The order frequency, gain, bandwidth is fixed: eq_param recovers the slot as index / 3 and the
// kind as index % 3. Names stay empty until name_band_params fills them.
std::vector<ScaledParam> eq_params(const std::vector<ReaEq::Band>& bands) {
  std::vector<ScaledParam> params;
  for (const ReaEq::Band& band : bands) {
    ScaledParam frequency = frequency_param();
    frequency.normalized = scaled_normalized(frequency, band.frequency_hz);
    ScaledParam gain = gain_param("");
    gain.normalized = scaled_normalized(gain, band.gain_db);
    ScaledParam bandwidth = bandwidth_param();
    bandwidth.normalized = scaled_normalized(bandwidth, band.bandwidth);
    params.push_back(std::move(frequency));
    params.push_back(std::move(gain));
    params.push_back(std::move(bandwidth));
  }
  params.push_back(gain_param("Global Gain"));
  return params;
}

// Guarantees at least one band, at most kMaxBands, and a type code that can index both tables
// above. An unknown code becomes kBandCode.
std::vector<ReaEq::Band> limited(std::vector<ReaEq::Band> bands) {
  if (bands.empty()) bands.push_back(ReaEq::Band{});
  if (bands.size() > static_cast<std::size_t>(ReaEq::kMaxBands)) bands.resize(ReaEq::kMaxBands);
  for (ReaEq::Band& band : bands) {
    if (!valid_code(band.type_code)) band.type_code = kBandCode;
  }
  return bands;
}

// The band slot after `prefix` in a key such as "BANDTYPE3": decimal digits only.
std::optional<int> slot_of(std::string_view key, std::string_view prefix) {
  // A bare prefix is no slot, and neither is "BANDTYPE3x". from_chars accepts a leading minus, so
  // callers still check for negative slots.
  if (!key.starts_with(prefix) || key.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = key.substr(prefix.size());
  int slot = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), slot);
  if (parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size()) return std::nullopt;
  return slot;
}

// The whole text must be one number that fits an int: "8" passes, while "", " 8", "+8" and "8.0"
// do not.
std::optional<int> whole_integer(std::string_view text) {
  int value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::vector<ReaEq::Band> ReaEq::default_bands() {
  return {Band{0, true, 100.0, 0.0, 1.0}, Band{8, true, 400.0, 0.0, 1.0},
          Band{8, true, 2500.0, 0.0, 1.0}, Band{1, true, 8000.0, 0.0, 1.0}};
}

// The base receives parameters built from a copy of the bands, and the body then moves the
// original through the same limits, so parameters and bands_ agree in count and order. bands_ must
// be filled before naming, because by-type labels read the type codes.
ReaEq::ReaEq(std::vector<Band> bands, Naming naming)
    : ScaledFx(kName, eq_params(limited(bands))), naming_(naming) {
  for (const Band& band : limited(std::move(bands))) {
    bands_.push_back(BandState{band.type_code, band.enabled});
  }
  for (int slot = 0; slot < band_count(); ++slot) name_band_params(slot);
}

// Frequency, gain and bandwidth are read back from the parameters, so the result reflects later
// parameter changes rather than the constructor's input.
std::optional<ReaEq::Band> ReaEq::band(int slot) const {
  if (slot < 0 || slot >= band_count()) return std::nullopt;
  const BandState& state = bands_[static_cast<std::size_t>(slot)];
  return Band{state.type_code, state.enabled, value(param_index(slot, 0)),
              value(param_index(slot, 1)), value(param_index(slot, 2))};
}

int ReaEq::host_band_type(int type_code) {
  return valid_code(type_code) ? kHostBandTypes[static_cast<std::size_t>(type_code)] : -1;
}

// Numbered labels count from 1, so slot 0 gives "Freq-Band 1". By-type labels can repeat: both
// middle default bands get "Freq-Band".
void ReaEq::name_band_params(int slot) {
  const std::string label =
      naming_ == Naming::numbered
          ? "Band " + std::to_string(slot + 1)
          : kTypeLabels[static_cast<std::size_t>(bands_[static_cast<std::size_t>(slot)].type_code)];
  param(param_index(slot, 0)).name = "Freq-" + label;
  param(param_index(slot, 1)).name = "Gain-" + label;
  param(param_index(slot, 2)).name = "BW-" + label;
}

// Finds the band_index-th band, from 0, of a host type; disabled bands count too. The default
// codes 0, 8, 8, 1 map to host types 1, 2, 2, 4, so type 2 with index 1 is slot 2.
int ReaEq::find_slot(int band_type, int band_index) const {
  if (band_index < 0) return -1;
  int seen = 0;
  for (int slot = 0; slot < band_count(); ++slot) {
    if (host_band_type(bands_[static_cast<std::size_t>(slot)].type_code) != band_type) continue;
    if (seen++ == band_index) return slot;
  }
  return -1;
}

std::optional<std::string> ReaEq::named_config(std::string_view key) const {
  if (const auto slot = slot_of(key, "BANDTYPE")) {
    // A band key with a slot out of range ends here and is not passed on to the base class.
    if (*slot < 0 || *slot >= band_count()) return std::nullopt;
    return std::to_string(bands_[static_cast<std::size_t>(*slot)].type_code);
  }
  if (const auto slot = slot_of(key, "BANDENABLED")) {
    if (*slot < 0 || *slot >= band_count()) return std::nullopt;
    return bands_[static_cast<std::size_t>(*slot)].enabled ? "1" : "0";
  }
  return ScaledFx::named_config(key);
}

bool ReaEq::set_named_config(std::string_view key, std::string_view value) {
  const auto number = whole_integer(value);
  if (const auto slot = slot_of(key, "BANDTYPE")) {
    // Everything is checked before anything is written, so a refused value leaves the band as it
    // was.
    if (*slot < 0 || *slot >= band_count() || !number || !valid_code(*number)) return false;
    bands_[static_cast<std::size_t>(*slot)].type_code = *number;
    // By-type names depend on the code just stored, so they are rebuilt after the change.
    name_band_params(*slot);
    return true;
  }
  if (const auto slot = slot_of(key, "BANDENABLED")) {
    if (*slot < 0 || *slot >= band_count() || !number || (*number != 0 && *number != 1)) {
      return false;
    }
    bands_[static_cast<std::size_t>(*slot)].enabled = *number == 1;
    return true;
  }
  return false;
}

std::optional<EqParamInfo> ReaEq::eq_param(int index) const {
  // Global gain belongs to no band and is reported as band type -1, index 0, with the gain kind 1.
  if (index == global_gain_param()) return EqParamInfo{-1, 0, 1, param_normalized(index)};
  if (index < 0 || index > global_gain_param()) return std::nullopt;
  const int slot = index / 3;
  const int band_type = host_band_type(bands_[static_cast<std::size_t>(slot)].type_code);
  // The inverse of find_slot: counts earlier bands of the same host type. With the default bands,
  // parameter 7 is slot 2, kind 1; slot 1 shares its type, so it reports type 2, index 1, gain.
  int band_index = 0;
  for (int earlier = 0; earlier < slot; ++earlier) {
    if (host_band_type(bands_[static_cast<std::size_t>(earlier)].type_code) == band_type) {
      ++band_index;
    }
  }
  return EqParamInfo{band_type, band_index, index % 3, param_normalized(index)};
}

bool ReaEq::set_eq_param(int band_type, int band_index, int param_type, double value,
                         bool is_normalized) {
  int index = -1;
  // Type -1 selects global gain whatever the band index and parameter kind are.
  if (band_type == -1) {
    index = global_gain_param();
  } else if (param_type >= 0 && param_type <= 2) {
    const int slot = find_slot(band_type, band_index);
    if (slot >= 0) index = param_index(slot, param_type);
  }
  // NaN is refused here, before either the normalized or the scaled setter sees it.
  if (index < 0 || std::isnan(value)) return false;
  if (is_normalized) {
    set_param_normalized(index, value);
    return true;
  }
  return set_param_value(index, value);
}

// An empty result means no such band, which differs from a band that exists but is off.
std::optional<bool> ReaEq::eq_band_enabled(int band_type, int band_index) const {
  const int slot = find_slot(band_type, band_index);
  if (slot < 0) return std::nullopt;
  return bands_[static_cast<std::size_t>(slot)].enabled;
}

bool ReaEq::set_eq_band_enabled(int band_type, int band_index, bool enabled) {
  const int slot = find_slot(band_type, band_index);
  if (slot < 0) return false;
  bands_[static_cast<std::size_t>(slot)].enabled = enabled;
  return true;
}

// Only global gain changes the peaks; band settings do not. At 20 dB both channels are multiplied
// by 10, and an infinite reading gives silence.
StereoPeak ReaEq::process(StereoPeak input) {
  const double db = value(global_gain_param());
  const double gain = std::isinf(db) ? 0.0 : std::pow(10.0, db / 20.0);
  return StereoPeak{input.left * gain, input.right * gain};
}

}  // namespace tallywick::sim
