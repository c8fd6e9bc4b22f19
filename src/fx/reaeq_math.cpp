/*
 * Turns EQ band settings into decibel curves and pixel positions, and converts between bandwidth
 * and Q. A band passes through input checks, a choice of shape and a Q, which together give one
 * set of biquad coefficients; those are then evaluated at each requested frequency and the decibel
 * results of the bands are added. The Q used for a known filter code comes from the same
 * conversion that callers can use directly, so the curve and the converted number agree. Checks
 * have to run before the design terms are computed, because the clamping there relies on a valid
 * sample rate.
 */
#include "fx/reaeq_math.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>

namespace tallywick::reaeq {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kHalfLn2 = std::numbers::ln2 / 2.0;
// The reciprocal of kHalfLn2, which is what makes the two octave conversions undo each other.
constexpr double kTwoOverLn2 = 2.0 * std::numbers::log2e;

constexpr double kLowestDesignHz = 10.0;
// Keeps the design frequency below half the sample rate, so w0 stays under π and its sine stays
// positive.
constexpr double kHighestDesignFraction = 0.49;
// The gain limits are about -90.5 dB and +36.1 dB, so the factor A stays between about 0.0055 and
// 8 and can be divided by.
constexpr double kLowestLinearGain = 3e-05;
constexpr double kHighestLinearGain = 64.0;
constexpr double kShelfToPassDb = -40.0;
constexpr double kBandToNotchDb = -60.0;
constexpr double kSmallestOctaves = 0.01;
// Deliberately 5/6 - 1, which is one ulp away from -1/6: the clamp must match that exact value.
constexpr double kShelfTermLowest = 5.0 / 6.0 - 1.0;
// Since the bandwidth is the square root of this term plus one, the two limits hold a shelf's
// converted bandwidth to about 0.913..10.
constexpr double kShelfTermHighest = 99.0;
constexpr double kSilentDb = -300.0;
constexpr double kClipTenthsDb = 180.0;

// Numerator b and denominator a, not divided by a0; magnitude_db evaluates the whole ratio, so a0
// need not be 1.
struct BiquadCoefficients {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a0 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

// The common target of both band numberings, so the coefficient formulas exist once.
enum class Shape { high_pass, low_pass, band_pass, notch, all_pass, peaking, low_shelf, high_shelf };

// The terms every design at one frequency shares.
struct DesignTerms {
  // Radians per sample, followed by its cosine and sine.
  double w0 = 0.0;
  double c = 0.0;
  double s = 0.0;
};

double invalid_result() { return std::numeric_limits<double>::quiet_NaN(); }

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

bool finite_non_negative(double x) { return std::isfinite(x) && x >= 0.0; }

bool valid_digital_domain(double frequency_hz, double sample_rate_hz) {
  return positive_finite(frequency_hz) && positive_finite(sample_rate_hz) &&
         frequency_hz < 0.5 * sample_rate_hz;
}

// The sample rate must leave room between the lowest and the highest design frequency.
bool valid_design_rate(double sample_rate_hz) {
  // Below about 20.4 Hz the upper design limit would fall under the lower one, and std::clamp has
  // undefined behaviour with crossed bounds.
  return positive_finite(sample_rate_hz) &&
         kHighestDesignFraction * sample_rate_hz >= kLowestDesignHz;
}

// Band codes are cast from plain integers, so values outside the enumerators can arrive here; they
// are rejected together with unknown.
bool valid_code(FilterType type) {
  const auto code = static_cast<std::int32_t>(type);
  return code >= 0 && code <= 10;
}

bool is_shelf(FilterType type) {
  return type == FilterType::low_shelf || type == FilterType::high_shelf;
}

DesignTerms design_terms(double frequency_hz, double sample_rate_hz) {
  // Only the design frequency is clamped, not the one a curve is evaluated at. At 48 kHz a band at
  // 0 Hz is designed at 10 Hz and one at 30 kHz at 23520 Hz.
  const double design_hz =
      std::clamp(frequency_hz, kLowestDesignHz, kHighestDesignFraction * sample_rate_hz);
  DesignTerms terms;
  terms.w0 = kTwoPi * design_hz / sample_rate_hz;
  terms.c = std::cos(terms.w0);
  terms.s = std::sin(terms.w0);
  return terms;
}

// A = 10^(g/40), with the linear gain 10^(g/20) held to 3e-05..64 first.
double gain_factor(double gain_db) {
  return std::sqrt(
      std::clamp(std::pow(10.0, gain_db / 20.0), kLowestLinearGain, kHighestLinearGain));
}

// Bandwidths are defined on the analog prototype; the bilinear transform squeezes them by
// w0 / sin w0 (held at π/2 from a quarter of the sample rate up).
double warp_factor(double frequency_hz, double sample_rate_hz) {
  const double w0 = design_terms(frequency_hz, sample_rate_hz).w0;
  // At 48 kHz the factor is about 1.003 for 1 kHz and reaches π/2 at 12 kHz, where the two
  // branches meet without a jump.
  return w0 < kHalfPi ? w0 / std::sin(w0) : kHalfPi;
}

std::optional<Shape> shape_of_code(FilterType type) {
  switch (type) {
    case FilterType::low_shelf:
      return Shape::low_shelf;
    case FilterType::high_shelf:
      return Shape::high_shelf;
    case FilterType::band_gain_q:
    case FilterType::band:
    case FilterType::band_alt:
      return Shape::peaking;
    case FilterType::low_pass:
      return Shape::low_pass;
    case FilterType::high_pass:
      return Shape::high_pass;
    case FilterType::all_pass:
      return Shape::all_pass;
    case FilterType::notch:
      return Shape::notch;
    case FilterType::band_pass:
    case FilterType::band_pass_alt:
      return Shape::band_pass;
    case FilterType::unknown:
      break;
  }
  return std::nullopt;
}

// Without a ReaEQ code the host's EQ band type decides; deep-cut shelves become passes.
std::optional<Shape> shape_of_band_type(std::int32_t band_type, double gain_db) {
  // The comparison is strict, so exactly -40 dB is still a shelf. Peaking bands have no notch rule
  // on this path, unlike the one through effective_filter_type.
  const bool deep_cut = gain_db < kShelfToPassDb;
  switch (band_type) {
    case 0:
      return Shape::high_pass;
    case 1:
      return deep_cut ? Shape::high_pass : Shape::low_shelf;
    case 2:
      return Shape::peaking;
    case 3:
      return Shape::notch;
    case 4:
      return deep_cut ? Shape::low_pass : Shape::high_shelf;
    case 5:
      return Shape::low_pass;
    case 6:
      return Shape::band_pass;
    case 8:
      return Shape::all_pass;
    default:
      return std::nullopt;
  }
}

// Expects a positive `a`, which gain_factor guarantees. It is the square root of the linear gain,
// so a peaking band reaches a * a at its centre: +6 dB gives about 1.41 and a centre gain of about
// 2.
BiquadCoefficients coefficients_for(Shape shape, const DesignTerms& terms, double alpha,
                                    double a) {
  const double c = terms.c;
  const double r = std::sqrt(a);
  switch (shape) {
    case Shape::high_pass:
      return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case Shape::low_pass:
      return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case Shape::band_pass:
      return {alpha, 0.0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
    case Shape::notch:
      return {1.0, -2 * c, 1.0, 1 + alpha, -2 * c, 1 - alpha};
    case Shape::all_pass:
      // The numerator is the denominator reversed, so the magnitude is 0 dB at every frequency and
      // only the phase changes.
      return {1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha};
    case Shape::peaking:
      return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
    case Shape::low_shelf:
      return {a * ((a + 1) - (a - 1) * c + 2 * r * alpha), 2 * a * ((a - 1) - (a + 1) * c),
              a * ((a + 1) - (a - 1) * c - 2 * r * alpha), (a + 1) + (a - 1) * c + 2 * r * alpha,
              -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - 2 * r * alpha};
    case Shape::high_shelf:
      return {a * ((a + 1) + (a - 1) * c + 2 * r * alpha), -2 * a * ((a - 1) + (a + 1) * c),
              a * ((a + 1) + (a - 1) * c - 2 * r * alpha), (a + 1) - (a - 1) * c + 2 * r * alpha,
              2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - 2 * r * alpha};
  }
  return {};
}

bool biquad_for_band(const ResponseBand& band, double sample_rate_hz, BiquadCoefficients& out) {
  // The rate test must come before design_terms. A frequency above half the sample rate is
  // accepted, because the design clamps it.
  if (!finite_non_negative(band.frequency_hz) || !std::isfinite(band.gain_db) ||
      !valid_design_rate(sample_rate_hz)) {
    return false;
  }
  const DesignTerms terms = design_terms(band.frequency_hz, sample_rate_hz);
  double quality = 0.0;
  std::optional<Shape> shape;
  if (band.filter_type != FilterType::unknown) {
    // ReaEQ's code decides; the stored Q is only what the console was shown.
    quality = quality_from_bandwidth(band.filter_type, band.bandwidth, band.frequency_hz,
                                     band.gain_db, sample_rate_hz);
    shape = shape_of_code(effective_filter_type(band.filter_type, band.gain_db));
  } else {
    quality = band.q;
    shape = shape_of_band_type(band.band_type, band.gain_db);
  }
  // Conversion failures arrive as not-a-number and fail this test, as does a known code whose
  // bandwidth is still the default -1.
  if (!shape || !positive_finite(quality)) {
    return false;
  }
  const double alpha = terms.s / (2 * quality);
  out = coefficients_for(*shape, terms, alpha, gain_factor(band.gain_db));
  return true;
}

// Evaluates the coefficients on the unit circle, z = e^(jw). The result may be not-a-number, which
// passes the zero test below, so callers check that it is finite.
double magnitude_db(const BiquadCoefficients& k, double frequency_hz, double sample_rate_hz) {
  using Complex = std::complex<double>;
  const double w = kTwoPi * frequency_hz / sample_rate_hz;
  const Complex z1 = std::exp(Complex(0.0, -w));
  const Complex z2 = std::exp(Complex(0.0, -2.0 * w));
  const Complex h = (k.b0 + k.b1 * z1 + k.b2 * z2) / (k.a0 + k.a1 * z1 + k.a2 * z2);
  const double magnitude = std::abs(h);
  // An exact zero, such as the centre of a notch, would give minus infinity and make callers treat
  // the band as failed.
  if (magnitude <= 0.0) {
    return kSilentDb;
  }
  return 20.0 * std::log10(magnitude);
}

}  // namespace

double analog_bandwidth_octaves_from_quality(double quality) {
  if (!positive_finite(quality)) {
    return invalid_result();
  }
  // A Q of 1 gives about 1.39 octaves.
  return kTwoOverLn2 * std::asinh(1.0 / (2.0 * quality));
}

double bandwidth_octaves_from_quality(double quality, double frequency_hz,
                                      double sample_rate_hz) {
  if (!positive_finite(quality) || !finite_non_negative(frequency_hz) ||
      !valid_design_rate(sample_rate_hz)) {
    return invalid_result();
  }
  // Divides by the factor that the opposite conversion multiplies by, so a round trip restores Q
  // unless the 0.01 octave floor applied.
  return std::max(kSmallestOctaves, analog_bandwidth_octaves_from_quality(quality) /
                                        warp_factor(frequency_hz, sample_rate_hz));
}

double quality_from_bandwidth_octaves(double bandwidth_octaves, double frequency_hz,
                                      double sample_rate_hz) {
  if (!finite_non_negative(bandwidth_octaves) || !finite_non_negative(frequency_hz) ||
      !valid_design_rate(sample_rate_hz)) {
    return invalid_result();
  }
  // The floor keeps the sinh away from zero: a bandwidth of 0 gives a Q of about 144 at low
  // frequencies instead of a division by zero.
  return 1.0 / (2.0 * std::sinh(kHalfLn2 * std::max(kSmallestOctaves, bandwidth_octaves) *
                                warp_factor(frequency_hz, sample_rate_hz)));
}

// Both limits are strict. Only `band` can become a notch; band_gain_q and band_alt stay peaking
// however deep the cut.
FilterType effective_filter_type(FilterType type, double gain_db) {
  if (gain_db < kShelfToPassDb && type == FilterType::low_shelf) {
    return FilterType::high_pass;
  }
  if (gain_db < kShelfToPassDb && type == FilterType::high_shelf) {
    return FilterType::low_pass;
  }
  if (type == FilterType::band && gain_db < kBandToNotchDb) {
    return FilterType::notch;
  }
  return type;
}

double quality_from_bandwidth(FilterType type, double bandwidth, double frequency_hz,
                              double gain_db, double sample_rate_hz) {
  if (!std::isfinite(gain_db) || !finite_non_negative(bandwidth) || !valid_code(type)) {
    return invalid_result();
  }
  // The effective type also decides how the bandwidth is read: a low shelf at -41 dB is a
  // high-pass, so its number counts as octaves and no longer as a shelf slope.
  const FilterType effective = effective_filter_type(type, gain_db);
  const double a = gain_factor(gain_db);
  // This branch uses neither frequency nor sample rate and returns before they are checked.
  if (is_shelf(effective)) {
    const double h = std::clamp(bandwidth * bandwidth - 1.0, kShelfTermLowest, kShelfTermHighest);
    // The root's argument stays positive. A shelf has at least -40 dB here, so `a` lies in 0.1..8,
    // 1/a + a is at most 10.1 and the sum is at least about 0.32. A bandwidth of 1 makes h zero
    // and Q about 0.707 at any gain.
    return 1.0 / std::sqrt((1.0 / a + a) * h + 2.0);
  }
  const double quality = quality_from_bandwidth_octaves(bandwidth, frequency_hz, sample_rate_hz);
  return effective == FilterType::band_gain_q ? quality / a : quality;
}

double bandwidth_from_quality(FilterType type, double quality, double frequency_hz,
                              double gain_db, double sample_rate_hz) {
  if (!positive_finite(quality) || !std::isfinite(gain_db) || !valid_code(type)) {
    return invalid_result();
  }
  const FilterType effective = effective_filter_type(type, gain_db);
  const double a = gain_factor(gain_db);
  if (is_shelf(effective)) {
    // Solves the shelf formula of quality_from_bandwidth for h. Because of the clamp a high Q does
    // not survive a round trip: Q 5 at 0 dB gives -0.98, is held at about -1/6 and returns a
    // bandwidth of about 0.913.
    const double h = std::clamp((1.0 / quality / quality - 2.0) / (1.0 / a + a),
                                kShelfTermLowest, kShelfTermHighest);
    return std::sqrt(h + 1.0);
  }
  return bandwidth_octaves_from_quality(
      effective == FilterType::band_gain_q ? quality * a : quality, frequency_hz, sample_rate_hz);
}

bool band_response_db_at(const ResponseBand& band, double sample_rate_hz, double frequency_hz,
                         double& out_db) {
  // Returns before the checks, so unusable settings in a disabled band never make a sum fail.
  if (!band.enabled) {
    out_db = 0.0;
    return true;
  }
  BiquadCoefficients coefficients;
  if (!valid_digital_domain(frequency_hz, sample_rate_hz) ||
      !biquad_for_band(band, sample_rate_hz, coefficients)) {
    return false;
  }
  out_db = magnitude_db(coefficients, frequency_hz, sample_rate_hz);
  return std::isfinite(out_db);
}

bool aggregate_response_db_at(std::span<const ResponseBand> bands, double sample_rate_hz,
                              double frequency_hz, double& out_db) {
  // With no bands this zero is the result, a flat response.
  out_db = 0.0;
  for (const ResponseBand& band : bands) {
    double band_db = 0.0;
    if (!band_response_db_at(band, sample_rate_hz, frequency_hz, band_db)) {
      return false;
    }
    out_db += band_db;
  }
  return true;
}

bool aggregate_response_points(std::span<const ResponseBand> bands, double sample_rate_hz,
                               double lowest_hz, double highest_hz, std::vector<double>& out) {
  if (!valid_digital_domain(lowest_hz, sample_rate_hz) ||
      !valid_digital_domain(highest_hz, sample_rate_hz) || !(lowest_hz < highest_hz)) {
    return false;
  }
  // The design does not depend on the evaluation frequency, so each band is designed once.
  // The per-point checks and the order of the additions stay those of aggregate_response_db_at,
  // which keeps every value bit-identical to designing at each point.
  struct DesignedBand {
    bool enabled = false;
    bool designed = false;
    BiquadCoefficients coefficients;
  };
  std::vector<DesignedBand> designed(bands.size());
  for (std::size_t b = 0; b < bands.size(); ++b) {
    // A failed design is only recorded here and is reported at the first point, after `out` has
    // been assigned; that is why it ends up emptied and not untouched.
    designed[b].enabled = bands[b].enabled;
    designed[b].designed =
        bands[b].enabled && biquad_for_band(bands[b], sample_rate_hz, designed[b].coefficients);
  }
  out.assign(kResponsePointCount, 0.0);
  const double log_span = std::log(highest_hz / lowest_hz);
  for (std::size_t i = 0; i < kResponsePointCount; ++i) {
    // Dividing by 255 puts the first point on the lowest frequency and the last on the highest.
    // From 20 Hz to 20 kHz, index 85 is a third of the way and gives 200 Hz.
    const double frequency_hz =
        lowest_hz * std::exp(log_span * (static_cast<double>(i) / 255.0));
    double sum_db = 0.0;
    for (const DesignedBand& band : designed) {
      double band_db = 0.0;
      if (band.enabled) {
        // Rounding in the exponential can lift the last point slightly above highest_hz, so the
        // domain is tested again for each point.
        if (!valid_digital_domain(frequency_hz, sample_rate_hz) || !band.designed) {
          out.clear();
          return false;
        }
        band_db = magnitude_db(band.coefficients, frequency_hz, sample_rate_hz);
        if (!std::isfinite(band_db)) {
          out.clear();
          return false;
        }
      }
      sum_db += band_db;
    }
    out[i] = sum_db;
  }
  return true;
}

bool response_pixel_coordinates(std::span<const double> points, ResponseCurve& x,
                                ResponseCurve& y) {
  // The loop runs over the fixed point count, so a shorter span would be read past its end.
  if (points.size() != kResponsePointCount) {
    return false;
  }
  for (std::size_t i = 0; i < kResponsePointCount; ++i) {
    const double value_db = points[i];
    if (!std::isfinite(value_db)) {
      return false;
    }
    // Clamped while still a double, so a huge value never reaches the integer conversion.
    const auto tenths = static_cast<std::int32_t>(
        std::clamp(std::round(value_db * 10.0), -kClipTenthsDb, kClipTenthsDb));
    const auto column = static_cast<std::int32_t>(i);
    // Adding half the divisor makes the integer division round to nearest: column 0 maps to 4,
    // column 1 to 7 and column 255 to 780.
    x[i] = static_cast<std::uint16_t>((column * 776 + 127) / 255 + 4);
    // The clamp leaves 180 - tenths in 0..360, so nothing goes negative before the unsigned cast.
    // +6 dB is 60 tenths: (120 * 256 + 180) / 360 is 85, giving y 89.
    y[i] = static_cast<std::uint16_t>(((180 - tenths) * 256 + 180) / 360 + 4);
  }
  return true;
}

}  // namespace tallywick::reaeq
