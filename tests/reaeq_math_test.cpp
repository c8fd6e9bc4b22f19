/*
 * Checks the ReaEQ response math against a reference built in this file, then checks the
 * conversions, the 256-point grid and the pixel mapping against worked values. For the reference
 * comparison a ResponseRow supplies a band and the shape expected for it; ref_quality, ref_design
 * and ref_db_at turn that into decibels, while response_at asks the library about the same band.
 * Later tests follow the drawing path, from bands through aggregate_response_points to
 * response_pixel_coordinates. The ref_ functions must not call the library, or a shared mistake
 * would cancel out.
 */
#include "fx/reaeq_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tallywick::reaeq {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Long double, so that the reference formulas are carried out in that type even where they mix in
// plain double literals.
constexpr long double kRefPi = std::numbers::pi_v<long double>;

// ---------------------------------------------------------------------------------------------
// A second, independent formulation of the same filters: the Audio EQ Cookbook designs written
// out again from its text in extended precision, normalized by a0, and evaluated through a
// closed form of |H|² instead of complex arithmetic. Only ReaEQ's own limits are repeated here: the design
// frequency held to 10 Hz .. 0.49 fs, the linear gain held to 3e-05 .. 64 and the warp factor
// held at π/2 from a quarter of the sample rate up.

enum class RefShape { lpf, hpf, bpf, notch, apf, peak, low_shelf, high_shelf };

// Dividing by a0 in ref_design is what lets ref_db_at pass a literal 1 as the first denominator
// coefficient.
struct RefFilter {
  long double b0, b1, b2, a1, a2;  // normalized: a0 = 1
};

// The lower limit is applied first and the upper one last, so 5 Hz is designed as 10 Hz. The
// result stays between 0 and 0.98π, where the sine is positive; the warp division and alpha rely
// on that.
long double ref_w0(long double f0, long double fs) {
  return 2.0 * kRefPi * std::min(std::max(f0, 10.0L), 0.49L * fs) / fs;
}

// Returns A, the square root of the linear gain, which is 10^(gain/40) inside the limits. +40 dB
// is a linear 100, held to 64, so A is 8; the lower limit lies near -90.5 dB.
long double ref_amplitude(long double gain_db) {
  const long double linear = std::min(std::max(std::pow(10.0L, gain_db / 20.0L), 3e-05L), 64.0L);
  return std::pow(linear, 0.5);
}

// Cookbook: 1/Q = 2 sinh(ln2/2 · BW · w0/sin w0).
long double ref_q_from_octaves(long double octaves, long double f0, long double fs) {
  const long double w0 = ref_w0(f0, fs);
  // w0 / sin w0 reaches exactly π/2 at w0 = π/2, so the held value joins without a jump. Left
  // free, it would grow without bound towards half the sample rate and push Q to zero.
  const long double warp = w0 < kRefPi / 2 ? w0 / std::sin(w0) : kRefPi / 2;
  // One octave at 1 kHz and 48 kHz: w0 is 0.1309, the warp 1.00286, the sinh argument 0.34757, and
  // Q comes out as 1.4100. The floor of 0.01 octave keeps a zero bandwidth from dividing by zero.
  return 1.0 / (2.0 * std::sinh(std::log(2.0L) / 2.0L * std::max(octaves, 0.01L) * warp));
}

// Cookbook shelf slope: 1/Q = sqrt((A + 1/A)(1/S - 1) + 2); ReaEQ's shelf bandwidth b is 1/sqrt(S).
long double ref_q_from_shelf_bandwidth(long double bandwidth, long double gain_db) {
  const long double a = ref_amplitude(gain_db);
  // Bandwidth 1 makes the slope term vanish and leaves Q = 1/√2 for any gain. The library's hold
  // on this term is not repeated here, so callers must keep to bandwidths whose square is between
  // 5/6 and 100; a bandwidth of 0 would put zero or a negative number under the root.
  const long double inverse_slope = bandwidth * bandwidth;
  return 1.0 / std::sqrt((a + 1.0 / a) * (inverse_slope - 1.0) + 2.0);
}

// Expects q to be final: any conversion from octaves or slope, and the division by A for code 2,
// has been done by ref_quality. The gain matters to the peak and shelf shapes only, since the
// other cases never use a.
RefFilter ref_design(RefShape shape, long double f0, long double gain_db, long double q, long double fs) {
  const long double w0 = ref_w0(f0, fs);
  const long double cw = std::cos(w0);
  const long double alpha = std::sin(w0) / (2.0 * q);
  const long double a = ref_amplitude(gain_db);
  const long double two_sqrt_a_alpha = 2.0 * std::sqrt(a) * alpha;
  // The zeros are placeholders. A new RefShape needs its own case, because a0 left at zero would
  // make the division at the end meaningless.
  long double b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
  switch (shape) {
    case RefShape::lpf:
      b0 = b2 = (1.0 - cw) / 2.0;
      b1 = 1.0 - cw;
      a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
      break;
    case RefShape::hpf:
      b0 = b2 = (1.0 + cw) / 2.0;
      b1 = -(1.0 + cw);
      a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
      break;
    case RefShape::bpf:
      // This is the band pass whose peak is 0 dB: at the centre numerator and denominator both
      // reduce to the alpha terms, so the level there does not depend on Q.
      b0 = alpha, b1 = 0.0, b2 = -alpha;
      a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
      break;
    case RefShape::notch:
      b0 = 1.0, b1 = -2.0 * cw, b2 = 1.0;
      a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
      break;
    case RefShape::apf:
      // The numerator is the denominator in reverse order, which gives magnitude 1 at any
      // frequency. The all-pass rows therefore compare against about 0 dB.
      b0 = 1.0 - alpha, b1 = -2.0 * cw, b2 = 1.0 + alpha;
      a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
      break;
    case RefShape::peak:
      // At the centre the alpha terms alone remain, and their ratio is A · A, the full linear
      // gain. That is why A is the square root of the gain.
      b0 = 1.0 + alpha * a, b1 = -2.0 * cw, b2 = 1.0 - alpha * a;
      a0 = 1.0 + alpha / a, a1 = -2.0 * cw, a2 = 1.0 - alpha / a;
      break;
    case RefShape::low_shelf:
      // The shelves differ in the signs of their cos(w0) terms. A wrong sign can leave the ends of
      // the curve right and move only the corner.
      b0 = a * ((a + 1.0) - (a - 1.0) * cw + two_sqrt_a_alpha);
      b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
      b2 = a * ((a + 1.0) - (a - 1.0) * cw - two_sqrt_a_alpha);
      a0 = (a + 1.0) + (a - 1.0) * cw + two_sqrt_a_alpha;
      a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
      a2 = (a + 1.0) + (a - 1.0) * cw - two_sqrt_a_alpha;
      break;
    case RefShape::high_shelf:
      b0 = a * ((a + 1.0) + (a - 1.0) * cw + two_sqrt_a_alpha);
      b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
      b2 = a * ((a + 1.0) + (a - 1.0) * cw - two_sqrt_a_alpha);
      a0 = (a + 1.0) - (a - 1.0) * cw + two_sqrt_a_alpha;
      a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
      a2 = (a + 1.0) - (a - 1.0) * cw - two_sqrt_a_alpha;
      break;
  }
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// The cookbook's own closed form, |B(e^jw)|² = (b0 + b1 + b2)² - 4(b0 b1 + 4 b0 b2 + b1 b2) φ +
// 16 b0 b2 φ² with φ = sin²(w/2), likewise for A; it stays accurate at low frequencies.
long double ref_db_at(const RefFilter& k, long double f, long double fs) {
  // Half of w = 2πf/fs is πf/fs, so this is sin(w/2). At 0 Hz φ is zero and the power reduces to
  // the squared sum of the coefficients.
  const long double half_sine = std::sin(kRefPi * f / fs);
  const long double phi = half_sine * half_sine;
  const auto power = [phi](long double c0, long double c1, long double c2) {
    const long double sum = c0 + c1 + c2;
    return sum * sum - 4.0L * (c0 * c1 + 4.0L * c0 * c2 + c1 * c2) * phi +
           16.0L * c0 * c2 * phi * phi;
  };
  // The factor is 10, not 20, because power returns squared magnitudes. At a notch's centre the
  // numerator vanishes, so the logarithm has no finite value there.
  return 10.0L * std::log10(power(k.b0, k.b1, k.b2) / power(1.0L, k.a1, k.a2));
}

// Only the ReaEQ code is set and the host band type stays at its default. The misleading q would
// throw the response far off if it were read in place of the bandwidth.
ResponseBand coded_band(FilterType type, double f, double gain_db, double bandwidth) {
  ResponseBand band;
  band.enabled = true;
  band.frequency_hz = f;
  band.gain_db = gain_db;
  band.filter_type = type;
  band.bandwidth = bandwidth;
  band.q = 123.0;  // must not be used while the code is known
  return band;
}

// The counterpart of coded_band: filter_type and bandwidth stay at their defaults, so the shape
// comes from band_type and the stored Q is used as it is.
ResponseBand host_typed_band(std::int32_t band_type, double f, double gain_db, double q) {
  ResponseBand band;
  band.enabled = true;
  band.band_type = band_type;
  band.frequency_hz = f;
  band.gain_db = gain_db;
  band.q = q;
  return band;
}

// Starts from NaN and reports a refusal without ending the test. If nothing is written, the
// caller's own comparison fails as well, since NaN is near no number.
double response_at(const ResponseBand& band, double fs, double f) {
  double out = kNaN;
  EXPECT_TRUE(band_response_db_at(band, fs, f, out)) << "at " << f << " Hz";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Responses against the reference.

enum class RefQ { octaves, shelf, given };

// Shape and Q source are stated by hand in each row. The reference thus does not repeat the
// library's decision to switch a deep cut to another shape; the row asserts it.
struct ResponseRow {
  const char* label;
  ResponseBand band;
  double fs;
  RefShape shape;  // the shape the band must be computed as
  RefQ q_from;
  double q_divisor_a;  // 1, or the gain factor A for code 2
};

// GoogleTest finds this through the argument's namespace and prints the label in messages instead
// of the raw bytes of the row.
void PrintTo(const ResponseRow& row, std::ostream* os) { *os << row.label; }

// The divisor applies to the octave form only. A shelf switched to a pass filter must be marked
// octaves in its row, as its slope no longer defines Q.
double ref_quality(const ResponseRow& row) {
  const ResponseBand& b = row.band;
  switch (row.q_from) {
    case RefQ::octaves:
      return ref_q_from_octaves(b.bandwidth, b.frequency_hz, row.fs) / row.q_divisor_a;
    case RefQ::shelf:
      return ref_q_from_shelf_bandwidth(b.bandwidth, b.gain_db);
    case RefQ::given:
      break;
  }
  return b.q;
}

class ResponseAgainstCookbookTest : public ::testing::TestWithParam<ResponseRow> {};

TEST_P(ResponseAgainstCookbookTest, MatchesTheSecondFormulationAcrossTheBand) {
  const ResponseRow& row = GetParam();
  const RefFilter reference =
      ref_design(row.shape, row.band.frequency_hz, row.band.gain_db, ref_quality(row), row.fs);
  const double f0 = row.band.frequency_hz;
  // Points lie below, near and above the design frequency but never exactly on it, where a notch
  // would have no finite level to compare.
  for (const double f : {20.0, 55.5, 0.5 * f0, 0.9 * f0, 1.13 * f0, 2.0 * f0, 3.7 * f0,
                         0.3 * row.fs, 0.45 * row.fs}) {
    // A band at 15 kHz asks for 30 kHz and 55.5 kHz at a 48 kHz rate. The library refuses such
    // frequencies, so they are skipped here and covered by the failure table.
    if (f >= 0.5 * row.fs) {
      continue;
    }
    const auto expected = static_cast<double>(ref_db_at(reference, f, row.fs));
    // The tolerance is 1e-7 dB for levels up to 1 dB and relative beyond that: at -50 dB it is
    // 5e-6. A purely relative one would shrink to nothing around 0 dB.
    EXPECT_NEAR(response_at(row.band, row.fs, f), expected, 1e-7 * std::max(1.0, std::abs(expected)))
        << "at " << f << " Hz";
  }
}

// The host rows fix the numbering: 0 high pass, 1 low shelf, 2 peak, 3 notch, 4 high shelf, 5 low
// pass, 6 band pass, 8 all pass; 7 appears in the failure table instead. Host shelves also switch
// to pass filters on deep cuts, yet keep their stored Q. In the code 2 row, A = 10^(9/40) is about
// 1.679.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ResponseAgainstCookbookTest,
    ::testing::Values(
        ResponseRow{"band_code8", coded_band(FilterType::band, 1000, 6, 1.0), 48000,
                    RefShape::peak, RefQ::octaves, 1.0},
        ResponseRow{"band_code9_cut", coded_band(FilterType::band_alt, 250, -12, 2.0), 44100,
                    RefShape::peak, RefQ::octaves, 1.0},
        // Code 2 divides the octave Q by A = 10^(9/40).
        ResponseRow{"band_code2", coded_band(FilterType::band_gain_q, 3000, 9, 1.0), 48000,
                    RefShape::peak, RefQ::octaves, std::pow(10.0, 9.0 / 40.0)},
        ResponseRow{"low_shelf", coded_band(FilterType::low_shelf, 200, 6, 1.0), 48000,
                    RefShape::low_shelf, RefQ::shelf, 1.0},
        ResponseRow{"low_shelf_steep", coded_band(FilterType::low_shelf, 120, -8, 0.95), 44100,
                    RefShape::low_shelf, RefQ::shelf, 1.0},
        ResponseRow{"high_shelf", coded_band(FilterType::high_shelf, 5000, -9, 1.5), 96000,
                    RefShape::high_shelf, RefQ::shelf, 1.0},
        ResponseRow{"low_pass", coded_band(FilterType::low_pass, 8000, 0, 1.0), 44100,
                    RefShape::lpf, RefQ::octaves, 1.0},
        // Above a quarter of the sample rate the warp factor is held at π/2.
        ResponseRow{"low_pass_above_quarter_rate", coded_band(FilterType::low_pass, 15000, 0, 0.7),
                    48000, RefShape::lpf, RefQ::octaves, 1.0},
        ResponseRow{"high_pass", coded_band(FilterType::high_pass, 80, 0, 0.7), 48000,
                    RefShape::hpf, RefQ::octaves, 1.0},
        ResponseRow{"all_pass", coded_band(FilterType::all_pass, 1000, 0, 1.0), 48000,
                    RefShape::apf, RefQ::octaves, 1.0},
        ResponseRow{"notch", coded_band(FilterType::notch, 1000, 0, 0.5), 48000, RefShape::notch,
                    RefQ::octaves, 1.0},
        ResponseRow{"band_pass", coded_band(FilterType::band_pass, 2000, 0, 1.0), 96000,
                    RefShape::bpf, RefQ::octaves, 1.0},
        ResponseRow{"band_pass_code10", coded_band(FilterType::band_pass_alt, 500, 3, 2.0), 44100,
                    RefShape::bpf, RefQ::octaves, 1.0},
        // Deep cuts switch shape, and a switched shelf takes its Q from octaves.
        ResponseRow{"low_shelf_below_40dB_is_high_pass",
                    coded_band(FilterType::low_shelf, 1000, -50, 1.0), 48000, RefShape::hpf,
                    RefQ::octaves, 1.0},
        ResponseRow{"high_shelf_below_40dB_is_low_pass",
                    coded_band(FilterType::high_shelf, 3000, -45, 2.0), 48000, RefShape::lpf,
                    RefQ::octaves, 1.0},
        ResponseRow{"band_below_60dB_is_notch", coded_band(FilterType::band, 1000, -70, 1.0),
                    48000, RefShape::notch, RefQ::octaves, 1.0},
        ResponseRow{"band_code9_below_60dB_stays_peak",
                    coded_band(FilterType::band_alt, 1000, -70, 1.0), 48000, RefShape::peak,
                    RefQ::octaves, 1.0},
        // The linear gain is held at 64: +40 dB is computed as +36.12 dB.
        ResponseRow{"band_gain_clamped", coded_band(FilterType::band, 1000, 40, 1.0), 48000,
                    RefShape::peak, RefQ::octaves, 1.0},
        // Designed at 10 Hz, evaluated where asked.
        ResponseRow{"band_below_10Hz", coded_band(FilterType::band, 5, 6, 1.0), 48000,
                    RefShape::peak, RefQ::octaves, 1.0},
        ResponseRow{"zero_bandwidth_is_a_hundredth_octave",
                    coded_band(FilterType::band, 1000, 6, 0.0), 48000, RefShape::peak,
                    RefQ::octaves, 1.0},
        // Without a ReaEQ code the host band type and the stored Q decide.
        ResponseRow{"host_band", host_typed_band(2, 700, 4, 0.7), 48000, RefShape::peak,
                    RefQ::given, 1.0},
        ResponseRow{"host_low_shelf", host_typed_band(1, 150, 5, 0.8), 48000,
                    RefShape::low_shelf, RefQ::given, 1.0},
        ResponseRow{"host_low_shelf_deep_is_high_pass", host_typed_band(1, 150, -41, 0.8),
                    48000, RefShape::hpf, RefQ::given, 1.0},
        ResponseRow{"host_high_shelf_deep_is_low_pass", host_typed_band(4, 6000, -41, 0.8),
                    48000, RefShape::lpf, RefQ::given, 1.0},
        ResponseRow{"host_high_shelf", host_typed_band(4, 6000, 3, 0.8), 44100,
                    RefShape::high_shelf, RefQ::given, 1.0},
        ResponseRow{"host_high_pass", host_typed_band(0, 60, 0, 0.9), 48000, RefShape::hpf,
                    RefQ::given, 1.0},
        ResponseRow{"host_notch", host_typed_band(3, 60, 0, 4.0), 48000, RefShape::notch,
                    RefQ::given, 1.0},
        ResponseRow{"host_low_pass", host_typed_band(5, 9000, 0, 0.9), 48000, RefShape::lpf,
                    RefQ::given, 1.0},
        ResponseRow{"host_band_pass", host_typed_band(6, 900, 0, 1.5), 48000, RefShape::bpf,
                    RefQ::given, 1.0},
        ResponseRow{"host_all_pass", host_typed_band(8, 900, 0, 1.5), 48000, RefShape::apf,
                    RefQ::given, 1.0}),
    [](const ::testing::TestParamInfo<ResponseRow>& info) { return std::string(info.param.label); });

TEST(ReaEqResponseTest, PeakAtItsCentreReadsItsGain) {
  // Q 1 expressed as ReaEQ's octave bandwidth at 1 kHz, 48 kHz.
  const double bandwidth = bandwidth_octaves_from_quality(1.0, 1000, 48000);
  // Ties the library's bandwidth back to Q 1 through the reference, so the band below does not
  // rest on the library's conversion alone.
  EXPECT_NEAR(ref_q_from_octaves(bandwidth, 1000, 48000), 1.0, 1e-12);
  const ResponseBand band = coded_band(FilterType::band, 1000, 6, bandwidth);
  const double at_centre = response_at(band, 48000, 1000);
  EXPECT_NEAR(at_centre, 6.0, 1e-9);
  // The pixel mapping accepts exactly kResponsePointCount values, so the single level is repeated.
  // Rows run 128 pixels for 18 dB from the zero line at 132: 132 - 6 · 128 / 18 = 89.3, drawn at
  // 89.
  std::vector<double> flat(kResponsePointCount, at_centre);
  ResponseCurve x{}, y{};
  ASSERT_TRUE(response_pixel_coordinates(flat, x, y));
  EXPECT_EQ(y[0], 89);
  // A +40 dB request peaks at 20 log10 64.
  EXPECT_NEAR(response_at(coded_band(FilterType::band, 1000, 40, 1.0), 48000, 1000),
              20.0 * std::log10(64.0), 1e-9);
}

TEST(ReaEqResponseTest, ShelfReadsHalfItsGainAtItsCornerAtEverySampleRate) {
  // A sign slip on a cos(w0) term keeps a shelf right at DC and Nyquist but moves its corner;
  // the midpoint catches it.
  for (const double fs : {44100.0, 48000.0, 96000.0}) {
    // At its corner a shelf has magnitude A, which is half its gain in decibels, whatever the
    // bandwidth. One expected value therefore serves the whole loop: 3 for +6 dB and -5 for -10
    // dB.
    for (const double f0 : {100.0, 1000.0, 6000.0}) {
      for (const double bandwidth : {1.0, 0.95, 2.0}) {
        const auto label = std::to_string(fs) + " Hz, f0 " + std::to_string(f0) + ", bw " +
                           std::to_string(bandwidth);
        EXPECT_NEAR(response_at(coded_band(FilterType::low_shelf, f0, 6, bandwidth), fs, f0), 3.0,
                    1e-9)
            << label;
        EXPECT_NEAR(response_at(coded_band(FilterType::high_shelf, f0, -10, bandwidth), fs, f0),
                    -5.0, 1e-9)
            << label;
      }
    }
  }
  const ResponseBand low = coded_band(FilterType::low_shelf, 1000, 6, 1.0);
  // 20 Hz and 20 kHz stand in for the two ends of the curve. The shelf only approaches its final
  // level there, hence the wide tolerance of 0.01 dB.
  EXPECT_NEAR(response_at(low, 48000, 20), 6.0, 0.01);
  EXPECT_NEAR(response_at(low, 48000, 20000), 0.0, 0.01);
  const ResponseBand high = coded_band(FilterType::high_shelf, 1000, 6, 1.0);
  EXPECT_NEAR(response_at(high, 48000, 20), 0.0, 0.01);
  EXPECT_NEAR(response_at(high, 48000, 20000), 6.0, 0.01);
}

// A row is meant to hold a single reason for refusal with the other inputs usable, so that a lost
// check shows up under its own label.
struct FailureRow {
  const char* label;
  ResponseBand band;
  double fs;
  double f;
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.label; }

class BandResponseFailureTest : public ::testing::TestWithParam<FailureRow> {};

TEST_P(BandResponseFailureTest, FailsWithoutAValue) {
  const FailureRow& row = GetParam();
  double out = 42.0;
  EXPECT_FALSE(band_response_db_at(row.band, row.fs, row.f, out));
}

// A host band that would be accepted with any usable Q, leaving q as the only input under test.
ResponseBand with_host_q(double q) { return host_typed_band(2, 1000, 0, q); }

// -inf dB lies below the -60 dB switch to a notch, whose shape ignores gain, and still must fail.
// At a 20 Hz rate the upper design limit, 0.49 · 20 = 9.8 Hz, drops under the lower limit of 10
// Hz, so no design frequency exists; the evaluation at 5 Hz would itself be in range. Both 0 Hz
// and exactly half the rate are excluded.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BandResponseFailureTest,
    ::testing::Values(
        FailureRow{"frequency_nan", coded_band(FilterType::band, kNaN, 0, 1), 48000, 1000},
        FailureRow{"frequency_infinite", coded_band(FilterType::low_shelf, kInf, 0, 1), 48000,
                   1000},
        FailureRow{"frequency_negative", coded_band(FilterType::band, -1, 0, 1), 48000, 1000},
        FailureRow{"gain_minus_infinity", coded_band(FilterType::band, 1000, -kInf, 1), 48000,
                   1000},
        FailureRow{"bandwidth_negative", coded_band(FilterType::band, 1000, 0, -1), 48000, 1000},
        FailureRow{"code_11", coded_band(static_cast<FilterType>(11), 1000, 0, 1), 48000, 1000},
        FailureRow{"code_minus_2", coded_band(static_cast<FilterType>(-2), 1000, 0, 1), 48000,
                   1000},
        FailureRow{"host_type_7", host_typed_band(7, 1000, 0, 1), 48000, 1000},
        FailureRow{"host_type_minus_1", host_typed_band(-1, 1000, 0, 1), 48000, 1000},
        FailureRow{"host_q_zero", with_host_q(0), 48000, 1000},
        FailureRow{"host_q_nan", with_host_q(kNaN), 48000, 1000},
        FailureRow{"at_half_rate", coded_band(FilterType::band, 1000, 0, 1), 48000, 24000},
        FailureRow{"at_zero_hz", coded_band(FilterType::band, 1000, 0, 1), 48000, 0},
        FailureRow{"rate_too_low_to_design", coded_band(FilterType::band, 5, 0, 1), 20, 5},
        FailureRow{"rate_nan", coded_band(FilterType::band, 1000, 0, 1), kNaN, 1000}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.label); });

// The enabled flag has to be looked at before the numbers: a NaN frequency and a negative
// bandwidth would otherwise make this call fail. The result is success with exactly 0 dB.
TEST(ReaEqResponseTest, DisabledBandIsFlatWhateverItHolds) {
  ResponseBand band = coded_band(FilterType::band, kNaN, 6, -1);
  band.enabled = false;
  double out = 42.0;
  ASSERT_TRUE(band_response_db_at(band, 48000, 1000, out));
  EXPECT_EQ(out, 0.0);
}

TEST(ReaEqResponseTest, AggregateSumsInDecibelsAndKeepsThePartialSumOnFailure) {
  const std::vector<ResponseBand> bands = {coded_band(FilterType::band, 1000, 6, 1),
                                           coded_band(FilterType::low_shelf, 100, -4, 1),
                                           coded_band(FilterType::band, kNaN, 3, 1)};
  const double first = response_at(bands[0], 48000, 700);
  const double second = response_at(bands[1], 48000, 700);
  double out = kNaN;
  // Only the two usable bands are passed first, which shows that decibels are added and gives the
  // partial sum for the next step.
  ASSERT_TRUE(aggregate_response_db_at(std::span(bands).first(2), 48000, 700, out));
  EXPECT_DOUBLE_EQ(out, first + second);
  // The third band fails after the first two were added, so out holds their sum although the call
  // returns false. Bands are thus taken in order, and a caller must not read out as a total
  // without checking the result.
  EXPECT_FALSE(aggregate_response_db_at(bands, 48000, 700, out));
  EXPECT_DOUBLE_EQ(out, first + second);
  // No bands count as a flat response. out still held the earlier sum, so the zero proves that it
  // is written.
  ASSERT_TRUE(aggregate_response_db_at({}, 48000, 700, out));
  EXPECT_EQ(out, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Conversions.

TEST(ReaEqConversionTest, OctavesAndQualityWorkedValues) {
  EXPECT_NEAR(quality_from_bandwidth_octaves(1.0, 1000, 48000), 1.4100, 5e-5);
  EXPECT_NEAR(quality_from_bandwidth_octaves(1.0, 1000, 48000),
              ref_q_from_octaves(1.0, 1000, 48000), 1e-12);
  // The analog relation gives one octave for Q √2; dividing by the warp factor 1.00286 leaves
  // 0.9971.
  EXPECT_NEAR(bandwidth_octaves_from_quality(std::sqrt(2.0), 1000, 48000), 0.9971, 5e-5);
  // The analog relation: Q √2 is exactly one octave.
  EXPECT_NEAR(analog_bandwidth_octaves_from_quality(std::sqrt(2.0)), 1.0, 1e-12);
  // From a quarter of the sample rate up the warp factor stays π/2.
  const double held = 1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * std::numbers::pi / 2.0));
  // At 12 kHz, a quarter of 48 kHz, the warp factor has just reached π/2, and at 20 kHz it is held
  // there; both give a Q of about 0.875. Slightly below, at 11 kHz, the factor is smaller and Q
  // therefore larger.
  EXPECT_NEAR(quality_from_bandwidth_octaves(1.0, 12000, 48000), held, 1e-12);
  EXPECT_NEAR(quality_from_bandwidth_octaves(1.0, 20000, 48000), held, 1e-12);
  EXPECT_GT(quality_from_bandwidth_octaves(1.0, 11000, 48000), held);
  // Bandwidths below a hundredth of an octave count as one hundredth.
  EXPECT_EQ(quality_from_bandwidth_octaves(0.0, 1000, 48000),
            quality_from_bandwidth_octaves(0.01, 1000, 48000));
  // Such a high Q corresponds to far less than a hundredth of an octave, and the result is held at
  // that floor. Conversion there and back does not restore this Q.
  EXPECT_EQ(bandwidth_octaves_from_quality(1e9, 1000, 48000), 0.01);
}

TEST(ReaEqConversionTest, ShelvesUseTheSlopeFormUnlessSwitchedToAPass) {
  // -40 dB is included because a shelf is still a shelf at exactly that gain. The bandwidths start
  // at 0.95, whose square 0.9025 is above the 5/6 hold, so the unheld reference formula applies.
  for (const double gain : {-40.0, -6.0, 0.0, 6.0, 15.0}) {
    for (const double bandwidth : {0.95, 1.0, 1.7, 3.0}) {
      EXPECT_NEAR(quality_from_bandwidth(FilterType::low_shelf, bandwidth, 1000, gain, 48000),
                  ref_q_from_shelf_bandwidth(bandwidth, gain), 1e-12)
          << gain << " dB, bw " << bandwidth;
    }
  }
  // Bandwidth 1 is the cookbook's slope 1: Q 1/√2 whatever the gain.
  EXPECT_NEAR(quality_from_bandwidth(FilterType::high_shelf, 1.0, 1000, 9, 48000),
              1.0 / std::sqrt(2.0), 1e-15);
  // The shelf term is held at 5/6 - 1 below and 99 above.
  EXPECT_EQ(quality_from_bandwidth(FilterType::low_shelf, 0.0, 1000, 6, 48000),
            quality_from_bandwidth(FilterType::low_shelf, 0.5, 1000, 6, 48000));
  // 10² - 1 is exactly 99 and 20² - 1 = 399 is held to it, so both give one Q. The lower hold
  // keeps the root real: at -40 dB, A + 1/A is 10.1 and 2 - 10.1 / 6 is still about 0.32.
  EXPECT_EQ(quality_from_bandwidth(FilterType::low_shelf, 10.0, 1000, 6, 48000),
            quality_from_bandwidth(FilterType::low_shelf, 20.0, 1000, 6, 48000));
  // Below -40 dB a shelf is a pass filter and its Q comes from octaves.
  EXPECT_EQ(quality_from_bandwidth(FilterType::low_shelf, 1.0, 1000, -50, 48000),
            quality_from_bandwidth_octaves(1.0, 1000, 48000));
  // Code 2 divides by A.
  EXPECT_NEAR(quality_from_bandwidth(FilterType::band_gain_q, 1.0, 1000, 6, 48000),
              ref_q_from_octaves(1.0, 1000, 48000) / std::pow(10.0, 6.0 / 40.0), 1e-12);
}

// Both directions must make the same choice of shape for a code and gain, or the trip would mix
// octave and slope forms. The gains fall on both sides of the -40 and -60 dB switches and beyond
// the gain limit; 15 kHz is in the held warp range. The bandwidths avoid the floors, where several
// bandwidths share one Q and no way back exists.
TEST(ReaEqConversionTest, BandwidthAndQualityRoundTripForEveryCode) {
  for (std::int32_t code = 0; code <= 10; ++code) {
    const auto type = static_cast<FilterType>(code);
    for (const double gain : {-70.0, -50.0, -12.0, 0.0, 6.0, 40.0}) {
      for (const double bandwidth : {1.0, 1.5, 2.5}) {
        for (const double f : {50.0, 1000.0, 15000.0}) {
          const double q = quality_from_bandwidth(type, bandwidth, f, gain, 48000);
          ASSERT_TRUE(std::isfinite(q) && q > 0.0);
          EXPECT_NEAR(bandwidth_from_quality(type, q, f, gain, 48000), bandwidth, 1e-9)
              << "code " << code << ", " << gain << " dB, bw " << bandwidth << ", " << f << " Hz";
        }
      }
    }
  }
}

// The gain equal to a threshold keeps the shape: -40.0 stays a shelf and -40.01 becomes a pass
// filter. Of the three peak codes only band turns into a notch; band_gain_q and band_alt keep
// their type at -70 dB.
TEST(ReaEqConversionTest, EffectiveTypeSwitchesStrictlyBelowTheThresholds) {
  struct Row {
    FilterType type;
    double gain_db;
    FilterType expected;
  };
  for (const Row& row : {Row{FilterType::low_shelf, -40.0, FilterType::low_shelf},
                         Row{FilterType::low_shelf, -40.01, FilterType::high_pass},
                         Row{FilterType::high_shelf, -40.0, FilterType::high_shelf},
                         Row{FilterType::high_shelf, -50.0, FilterType::low_pass},
                         Row{FilterType::band, -60.0, FilterType::band},
                         Row{FilterType::band, -60.5, FilterType::notch},
                         Row{FilterType::band_gain_q, -70.0, FilterType::band_gain_q},
                         Row{FilterType::band_alt, -70.0, FilterType::band_alt},
                         Row{FilterType::notch, -90.0, FilterType::notch}}) {
    EXPECT_EQ(effective_filter_type(row.type, row.gain_db), row.expected)
        << static_cast<int>(row.type) << " at " << row.gain_db << " dB";
  }
}

// Negative bandwidth is refused, unlike zero, which counts as a hundredth of an octave. Infinite
// input is refused too and not drawn to the nearest limit, so a caller can detect bad input by
// testing the result for NaN.
TEST(ReaEqConversionTest, InvalidInputsGiveNotANumber) {
  const FilterType band = FilterType::band;
  const std::vector<std::pair<const char*, double>> results = {
      {"analog q 0", analog_bandwidth_octaves_from_quality(0)},
      {"analog q inf", analog_bandwidth_octaves_from_quality(kInf)},
      {"octaves q -1", bandwidth_octaves_from_quality(-1, 1000, 48000)},
      {"octaves f -1", bandwidth_octaves_from_quality(1, -1, 48000)},
      {"octaves f inf", bandwidth_octaves_from_quality(1, kInf, 48000)},
      {"octaves fs 0", bandwidth_octaves_from_quality(1, 1000, 0)},
      {"octaves fs 20", bandwidth_octaves_from_quality(1, 1000, 20)},
      {"quality bw -0.5", quality_from_bandwidth_octaves(-0.5, 1000, 48000)},
      {"quality bw nan", quality_from_bandwidth_octaves(kNaN, 1000, 48000)},
      {"quality f nan", quality_from_bandwidth_octaves(1, kNaN, 48000)},
      {"quality fs inf", quality_from_bandwidth_octaves(1, 1000, kInf)},
      {"from bw gain nan", quality_from_bandwidth(band, 1, 1000, kNaN, 48000)},
      {"from bw gain -inf", quality_from_bandwidth(FilterType::low_shelf, 1, 1000, -kInf, 48000)},
      {"from bw bw inf", quality_from_bandwidth(band, kInf, 1000, 0, 48000)},
      {"from bw code 11", quality_from_bandwidth(static_cast<FilterType>(11), 1, 1000, 0, 48000)},
      {"from bw unknown", quality_from_bandwidth(FilterType::unknown, 1, 1000, 0, 48000)},
      {"from bw f nan", quality_from_bandwidth(band, 1, kNaN, 0, 48000)},
      {"to bw q 0", bandwidth_from_quality(band, 0, 1000, 0, 48000)},
      {"to bw gain inf", bandwidth_from_quality(band, 1, 1000, kInf, 48000)},
      {"to bw code -1", bandwidth_from_quality(FilterType::unknown, 1, 1000, 0, 48000)},
      {"to bw fs nan", bandwidth_from_quality(band, 1, 1000, 0, kNaN)},
  };
  // NaN compares unequal even to itself, so the check has to be isnan and cannot be an equality.
  for (const auto& [label, value] : results) {
    EXPECT_TRUE(std::isnan(value)) << label << " gave " << value;
  }
}

// ---------------------------------------------------------------------------------------------
// The grid and the pixels.

double grid_hz(std::size_t i, double lo, double hi) {
  // Point 0 is lo and point 255 is hi, with equal ratios between neighbours. The bit-for-bit
  // comparison below depends on this exact order of operations: an equivalent form using pow could
  // differ in the last bit and shift the frequency.
  return lo * std::exp(std::log(hi / lo) * (static_cast<double>(i) / 255.0));
}

// Mixes pass, shelf and peak shapes, coded and host-typed bands, and one disabled band, so a grid
// computation has to handle them together. The design frequencies stay under half of the lowest
// rate used, 40 kHz.
std::vector<ResponseBand> six_bands() {
  std::vector<ResponseBand> bands = {coded_band(FilterType::high_pass, 40, 0, 0.7),
                                     coded_band(FilterType::low_shelf, 120, 4, 1.0),
                                     coded_band(FilterType::band, 450, -5, 1.2),
                                     coded_band(FilterType::band_gain_q, 2500, 3, 0.8),
                                     coded_band(FilterType::high_shelf, 8000, -2, 1.3),
                                     host_typed_band(5, 17000, 0, 0.9)};
  bands[2].enabled = false;
  return bands;
}

TEST(ReaEqGridTest, HoistedDesignIsBitIdenticalToDesigningAtEveryPoint) {
  for (const double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
    std::vector<double> points;
    ASSERT_TRUE(aggregate_response_points(six_bands(), fs, 20, 20000, points));
    ASSERT_EQ(points.size(), kResponsePointCount);
    for (std::size_t i = 0; i < kResponsePointCount; ++i) {
      double per_point = kNaN;
      // Compares the curve with a separate evaluation at the same frequency. Equality is exact, so
      // the shared design must use the same arithmetic and add the bands in the same order;
      // floating-point sums change with order.
      ASSERT_TRUE(aggregate_response_db_at(six_bands(), fs, grid_hz(i, 20, 20000), per_point));
      ASSERT_EQ(points[i], per_point) << "point " << i << " at " << fs << " Hz";
    }
  }
}

TEST(ReaEqGridTest, GridIsLogarithmicFromLowestToHighest) {
  // One step is a factor of 1000^(1/255), about 1.0275, so point 1 is 20.55 Hz. Point 128 is just
  // past the logarithmic middle.
  EXPECT_NEAR(grid_hz(1, 20, 20000), 20.55, 0.005);
  EXPECT_NEAR(grid_hz(128, 20, 20000), 641.1, 0.05);
  // A notch at a grid frequency is the curve's deepest point exactly there.
  const double notch_hz = grid_hz(128, 20, 20000);
  std::vector<double> points;
  ASSERT_TRUE(aggregate_response_points(std::vector{coded_band(FilterType::notch, notch_hz, 0, 1.0)}, 48000,
                                        20, 20000, points));
  // The notch is centred on the very frequency of point 128, so a grid shifted by one step would
  // put the minimum at another index. The depth is only bounded, since rounding decides how close
  // to zero the magnitude gets.
  EXPECT_EQ(std::ranges::min_element(points) - points.begin(), 128);
  EXPECT_LT(points[128], -100.0);
}

// The limit is strict: at 40 kHz, half the rate equals the upper end of 20 kHz and the call fails.
// An empty range and a start at 0 Hz, where no logarithmic spacing exists, fail too. Such a
// refusal leaves the caller's vector as it was.
TEST(ReaEqGridTest, RangeMustLieBelowHalfTheSampleRate) {
  std::vector<double> points = {1.0, 2.0};
  EXPECT_FALSE(aggregate_response_points(six_bands(), 40000, 20, 20000, points));
  EXPECT_EQ(points, (std::vector<double>{1.0, 2.0}));
  EXPECT_FALSE(aggregate_response_points(six_bands(), 48000, 20000, 20000, points));
  EXPECT_FALSE(aggregate_response_points(six_bands(), 48000, 0, 20000, points));
  EXPECT_FALSE(aggregate_response_points(six_bands(), kNaN, 20, 20000, points));
  EXPECT_EQ(points, (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(aggregate_response_points(six_bands(), 44100, 20, 20000, points));
  EXPECT_EQ(points.size(), kResponsePointCount);
}

TEST(ReaEqGridTest, AFailingBandEmptiesTheCurve) {
  std::vector<ResponseBand> bands = six_bands();
  // Host type 7 has no shape, and its place at the end means that six usable bands come before it.
  // Unlike a refused range, a failing band clears the old points, so no partial curve remains.
  bands.push_back(host_typed_band(7, 1000, 0, 1.0));
  std::vector<double> points = {1.0};
  EXPECT_FALSE(aggregate_response_points(bands, 48000, 20, 20000, points));
  EXPECT_TRUE(points.empty());
  // The same band switched off no longer counts.
  bands.back().enabled = false;
  // Disabling is enough to make the list usable again; the unsupported type is not looked at.
  EXPECT_TRUE(aggregate_response_points(bands, 48000, 20, 20000, points));
}

TEST(ReaEqPixelTest, ColumnsSpanTheDrawingArea) {
  const std::vector<double> flat(kResponsePointCount, 0.0);
  ResponseCurve x{}, y{};
  // 255 steps cover columns 4 to 780, about 3.043 pixels each: point 1 falls on 7.04 and point 128
  // on 393.5, drawn at 394. A level of 0 dB lies on row 132.
  ASSERT_TRUE(response_pixel_coordinates(flat, x, y));
  EXPECT_EQ(x[0], 4);
  EXPECT_EQ(x[1], 7);
  EXPECT_EQ(x[128], 394);
  EXPECT_EQ(x[255], 780);
  EXPECT_TRUE(std::ranges::is_sorted(x));
  EXPECT_TRUE(std::ranges::all_of(y, [](std::uint16_t v) { return v == 132; }));
}

TEST(ReaEqPixelTest, RowsRoundToTenthsAndClipAtEighteenDecibels) {
  struct Row {
    double db;
    std::uint16_t y;
  };
  // Rounding to tenths comes before scaling. 0.05 dB becomes 0.1 and moves to row 131; scaled
  // directly it would be 131.64 and stay on 132. Likewise 18.04 becomes 18.0, row 4. Larger finite
  // levels are clipped to rows 4 and 260.
  for (const Row& row : {Row{18.04, 4}, Row{25.0, 4}, Row{1e300, 4}, Row{-18.04, 260},
                         Row{-1e300, 260}, Row{0.1, 131}, Row{-0.1, 133}, Row{0.05, 131},
                         Row{-0.05, 133}, Row{0.04, 132}, Row{6.0, 89}, Row{-6.0, 175}}) {
    const std::vector<double> points(kResponsePointCount, row.db);
    ResponseCurve x{}, y{};
    ASSERT_TRUE(response_pixel_coordinates(points, x, y)) << row.db;
    // The curve is flat, so any index would do.
    EXPECT_EQ(y[17], row.y) << row.db << " dB";
  }
}

TEST(ReaEqPixelTest, WrongLengthWritesNothingAndNonFiniteStopsAtThatPoint) {
  // Lies far outside the columns and rows a curve can hold, so a value that was never written is
  // recognisable.
  constexpr std::uint16_t kUntouched = 0xBEEF;
  ResponseCurve x{}, y{};
  // One point too few, one too many and none at all are refused before the first write.
  for (const std::size_t size : {255u, 257u, 0u}) {
    x.fill(kUntouched);
    y.fill(kUntouched);
    EXPECT_FALSE(response_pixel_coordinates(std::vector<double>(size, 0.0), x, y)) << size;
    EXPECT_EQ(x[0], kUntouched);
    EXPECT_EQ(y[0], kUntouched);
  }
  // Infinity is an error here, whereas a finite 1e300 is merely clipped. Points 0 to 9 have
  // already been written when point 10 fails, so after a false result the arrays may hold a
  // partial curve.
  for (const double bad : {kNaN, kInf, -kInf}) {
    std::vector<double> points(kResponsePointCount, 0.0);
    points[10] = bad;
    x.fill(kUntouched);
    y.fill(kUntouched);
    EXPECT_FALSE(response_pixel_coordinates(points, x, y));
    EXPECT_EQ(y[9], 132);
    EXPECT_EQ(x[10], kUntouched);
    EXPECT_EQ(y[10], kUntouched);
  }
}

TEST(ReaEqPixelTest, LoudPeakIsClippedOnTheDrawnCurve) {
  std::vector<double> points;
  ASSERT_TRUE(aggregate_response_points(std::vector{coded_band(FilterType::band, 1000, 40, 1.0)}, 48000, 20,
                                        20000, points));
  ResponseCurve x{}, y{};
  ASSERT_TRUE(response_pixel_coordinates(points, x, y));
  EXPECT_EQ(*std::ranges::min_element(y), 4);
  // The points keep the unclipped level; clipping happens on conversion to pixels. 1 kHz falls
  // between grid points 144 and 145, so the highest point is a little under the 36.12 dB peak and
  // the test asks for more than 35.
  EXPECT_GT(*std::ranges::max_element(points), 35.0);
}

TEST(ReaEqPixelTest, DisabledBandAloneDrawsTheZeroLine) {
  ResponseBand band = coded_band(FilterType::band, 1000, 12, 1.0);
  // Enabled, the 12 dB peak would rise to about row 47, so a straight line at 132 shows that the
  // flag carries through grid and pixels.
  band.enabled = false;
  std::vector<double> points;
  ASSERT_TRUE(aggregate_response_points(std::vector{band}, 48000, 20, 20000, points));
  ResponseCurve x{}, y{};
  ASSERT_TRUE(response_pixel_coordinates(points, x, y));
  EXPECT_TRUE(std::ranges::all_of(y, [](std::uint16_t v) { return v == 132; }));
}

}  // namespace
}  // namespace tallywick::reaeq
