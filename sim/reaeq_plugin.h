#pragma once

// The host's EQ, "VST: ReaEQ (Cockos)", as the FX functions see it.
//
// Parameters: three per band in band order, "Freq-Band N", "Gain-Band N", "BW-Band N"
// (N = 1, 2, ...; with Naming::by_type the older form "Freq-Low Shelf", "Gain-Band", ... that
// carries no band number), then "Global Gain". Display curves are non-linear on purpose:
//   frequency  logarithmic, 20 Hz at 0 to 24000 Hz at 1, "1000.0 Hz"
//   gain       decibels of 16 n^2: "-inf" at 0, "0.00 dB" at 0.25, "+24.08 dB" at 1
//   bandwidth  logarithmic, 0.05 at 0 to 4.00 at 1, "1.00 oct" (a shelf's slope number for
//              shelves, as the EQ reads it)
//
// Band types come in two numberings. ReaEQ's own code is its "BANDTYPEn" configuration
// value (n = 0-based band slot, decimal): 0 low shelf, 1 high shelf, 2 band (alternative),
// 3 low-pass, 4 high-pass, 5 all-pass, 6 notch, 7 band-pass, 8 band, 9 band (alternative),
// 10 parallel band-pass. The host's EQ functions (TrackFX_GetEQParam, the band-enable
// functions, TrackFX_SetEQParam) use host band types instead: -1 master gain, 0 high-pass,
// 1 low shelf, 2 band, 3 notch, 4 high shelf, 5 low-pass, 6 band-pass, 7 parallel band-pass
// (8 all-pass, which the host lists nowhere else), with the band index counting the bands of
// that host type in band order. "BANDENABLEDn" reads and takes "0" or "1".
//
// TrackFX_SetEQParam with is_normalized false takes Hz, dB or the bandwidth number. The EQ
// changes meter levels only through its global gain.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scaled_fx.h"

namespace tallywick::sim {

class ReaEq : public ScaledFx {
 public:
  static constexpr const char* kName = "VST: ReaEQ (Cockos)";
  static constexpr int kMaxBands = 16;

  enum class Naming { numbered, by_type };

  // One band as a user sets it up, in display units.
  struct Band {
    int type_code = 8;  // ReaEQ's own code, 0..10
    bool enabled = true;
    double frequency_hz = 1000.0;
    double gain_db = 0.0;
    double bandwidth = 1.0;
  };

  // REAPER's default instance: low shelf, two bands, high shelf.
  static std::vector<Band> default_bands();

  // 1 to kMaxBands bands; extra bands are dropped, invalid type codes become 8 (band).
  explicit ReaEq(std::vector<Band> bands = default_bands(), Naming naming = Naming::numbered);

  int band_count() const { return static_cast<int>(bands_.size()); }
  // The band in slot `slot` with its current values; nothing when out of range.
  std::optional<Band> band(int slot) const;
  // ReaEQ code -> host band type (see above); -1 for codes outside 0..10.
  static int host_band_type(int type_code);
  // Parameter index of slot `slot`'s frequency (param_type 0), gain (1) or bandwidth (2).
  static int param_index(int slot, int param_type) { return slot * 3 + param_type; }
  int global_gain_param() const { return band_count() * 3; }

  std::optional<std::string> named_config(std::string_view key) const override;
  bool set_named_config(std::string_view key, std::string_view value) override;

  std::optional<EqParamInfo> eq_param(int param) const override;
  bool set_eq_param(int band_type, int band_index, int param_type, double value,
                    bool is_normalized) override;
  std::optional<bool> eq_band_enabled(int band_type, int band_index) const override;
  bool set_eq_band_enabled(int band_type, int band_index, bool enabled) override;

  StereoPeak process(StereoPeak input) override;

 private:
  struct BandState {
    int type_code;
    bool enabled;
  };

  // The slot of the `band_index`-th band of host type `band_type`, or -1.
  int find_slot(int band_type, int band_index) const;
  // Renames a slot's parameters after its type changed (Naming::by_type only).
  void name_band_params(int slot);

  std::vector<BandState> bands_;
  Naming naming_;
};

}  // namespace tallywick::sim
