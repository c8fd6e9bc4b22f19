#pragma once

// The EQ math behind ReaEQ's drawn curve and its Q control: every band is an Audio EQ Cookbook
// biquad, curves are sampled on a 256-point logarithmic grid and mapped to the pixel grid the
// console draws on, and ReaEQ's bandwidth number converts to Q and back. Pure functions without
// state; failures come back as not-a-number (conversions) or false (responses), never as
// exceptions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/reaeq_grid.h"

namespace tallywick::reaeq {

// ReaEQ's own band code (its "BANDTYPE" configuration value); 0..10 are the codes ReaEQ uses.
enum class FilterType : std::int32_t {
  unknown = -1,
  low_shelf = 0,       // below -40 dB computed as a high-pass
  high_shelf = 1,      // below -40 dB computed as a low-pass
  band_gain_q = 2,     // peaking; its bandwidth and Q convert through the gain factor
  low_pass = 3,
  high_pass = 4,
  all_pass = 5,
  notch = 6,
  band_pass = 7,
  band = 8,            // peaking; below -60 dB computed as a notch
  band_alt = 9,        // peaking
  band_pass_alt = 10,  // band-pass
};

// One band as the math sees it. With a known `filter_type` the band is designed from
// `bandwidth`; without one (unknown) from `band_type` (the host's EQ band type) and `q`.
struct ResponseBand {
  std::int32_t band_type = -1;
  bool enabled = false;
  double frequency_hz = 1000.0;
  double gain_db = 0.0;
  double q = 1.0;
  FilterType filter_type = FilterType::unknown;
  double bandwidth = -1.0;

  // Exact comparison of every field: the response cache reuses curves only for identical bands.
  bool operator==(const ResponseBand&) const = default;
};

// (2 / ln 2) · asinh(1 / 2Q), the analog octave bandwidth of Q.
double analog_bandwidth_octaves_from_quality(double quality);
// Octave bandwidth of Q at a frequency, corrected for the bilinear transform's warping.
double bandwidth_octaves_from_quality(double quality, double frequency_hz, double sample_rate_hz);
// Q of an octave bandwidth at a frequency, corrected for warping; bandwidths below 0.01 octave
// count as 0.01.
double quality_from_bandwidth_octaves(double bandwidth_octaves, double frequency_hz,
                                      double sample_rate_hz);

// The code a band is computed as: deep-cut shelves become passes, a deep-cut band a notch.
FilterType effective_filter_type(FilterType type, double gain_db);

// ReaEQ's bandwidth number to Q and back (shelves use the shelf-slope form, the others octaves).
double quality_from_bandwidth(FilterType type, double bandwidth, double frequency_hz,
                              double gain_db, double sample_rate_hz);
double bandwidth_from_quality(FilterType type, double quality, double frequency_hz,
                              double gain_db, double sample_rate_hz);

// One band's gain at `frequency_hz`; a disabled band gives 0 dB. False when the band cannot be
// designed, the frequency is outside (0, fs/2) or the result is not finite.
bool band_response_db_at(const ResponseBand& band, double sample_rate_hz, double frequency_hz,
                         double& out_db);
// The bands' gains summed in dB. On failure `out_db` holds the sum of the bands before the
// failing one.
bool aggregate_response_db_at(std::span<const ResponseBand> bands, double sample_rate_hz,
                              double frequency_hz, double& out_db);

// The aggregate response at 256 frequencies spaced logarithmically from `lowest_hz` to
// `highest_hz`. Every band is designed once, outside the frequency loop; the values equal those
// of aggregate_response_db_at point by point. False with `out` untouched for a bad range, false
// with `out` emptied when any point fails.
bool aggregate_response_points(std::span<const ResponseBand> bands, double sample_rate_hz,
                               double lowest_hz, double highest_hz, std::vector<double>& out);

// Maps 256 dB values to the console's 784 × 264 drawing area: x 4..780, y 4 (+18 dB) .. 260
// (-18 dB), 0 dB at y 132, values clipped at ±18 dB. False when there are not exactly 256
// points (nothing written) or at the first non-finite point (the entries before it written).
bool response_pixel_coordinates(std::span<const double> points, ResponseCurve& x, ResponseCurve& y);

}  // namespace tallywick::reaeq
