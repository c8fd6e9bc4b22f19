/*
 * Checks the path from a parameter's display text to a normalized position: a text is read as a
 * number, a parameter's display is sampled into a curve, and a target number is turned back into a
 * position by bisecting one interval of that curve. The first two tests exercise the number
 * reading alone, the second against strtod as reference. The others share a fixture that puts
 * simulated plugins on one track and asks the cache about them. Counts of host calls show there
 * what the cache kept and what it asked for again.
 */
#include "fx/fx_mapping_cache.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "fx/formatted_number.h"
#include "host/reaper_api.h"
#include "sim/fx_catalogue.h"
#include "sim/reaeq_plugin.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Five bisection steps inside one of 32 sample intervals.
constexpr double kResolution = 1.0 / 1024.0;

TEST(FormattedNumberTest, ReadsTheLeadingNumberOrFallsBack) {
  struct Row {
    const char* text;
    double expected;
  };
  const Row rows[] = {
      {"1000.0 Hz", 1000.0}, {"  -3.5dB", -3.5}, {"+24.08 dB", 24.08}, {"1e3", 1000.0},
      {"0x10", 16.0},        {"-inf", -kInf},    {"inf Hz", kInf},     {"", 7.0},
      {nullptr, 7.0},        {"dB", 7.0},        {"Off", 7.0},         {"- 3", 7.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text == nullptr ? "(null)" : row.text);
    EXPECT_EQ(formatted_number(row.text, 7.0), row.expected);
  }
  // Stands outside the table because NaN is unequal to itself, so EXPECT_EQ would fail even on a
  // correct result.
  EXPECT_TRUE(std::isnan(formatted_number("nan", 7.0)));
}

// The host's texts are read as strtod reads them in the "C" locale, whatever the process locale
// is: the same characters and the same number. Not-a-number compares by its sign only.
TEST(FormattedNumberTest, LeadingNumberReadsWhatStrtodReadsInTheCLocale) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the reference is the GNU C library's strtod";
#endif
  // A null locale only queries the setting. The reference itself depends on it: under a decimal
  // comma strtod would read "1,5" as 1.5 instead of stopping after the 1.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  const auto check = [](const std::string& text) {
    SCOPED_TRACE("'" + text + "'");
    char* end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    // The length counts skipped white space and the sign too: "  -3.5dB" gives 6. When strtod
    // finds no number it sets end to the start, which gives 0.
    const auto expected_length = static_cast<std::size_t>(end - text.c_str());
    double value = 12345.0;
    const std::size_t length = leading_number(text, value);
    // A failed ASSERT leaves only the lambda, so the remaining texts are still checked.
    ASSERT_EQ(length, expected_length);
    if (length == 0) {
      EXPECT_EQ(value, 12345.0) << "no number leaves the value alone";
    } else if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(value));
      EXPECT_EQ(std::signbit(value), std::signbit(expected));
    } else {
      // Comparing bits tells -0.0 from 0.0, which == does not; "-0" and the underflowing "-1e-400"
      // depend on it.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected));
    }
  };
  // clang-format off
  const char* const texts[] = {
      "", " ", "1000.0 Hz", "  -3.5dB", "+24.08 dB", "+-1", "-+1", "--1", "- 3", "+", "-", ".",
      ".5", "5.", "-.5e1", "1e", "1e+", "1e-5x", "1E5", "00012.50", "0x", "0x.", "0x.8", "0X1P3",
      "0x1p", "0x1.8p-1", "0xg", "-0x10", "0", "-0", "+0.0", "inf", "-inf", "+INF", "infinity",
      "Infinit", "in", "nan", "-nan", "NaN(123)", "nan(", "nan(a b)", "1e308",
      "1.7976931348623159e308", "-1e400", "1e-310", "4.9e-324", "2e-324", "-1e-400",
      "0.000000000000000000000000000001e-300", "123456789012345678901234567890e300", "0x1p1024",
      "0x1p-1080", "0x0.8p-1074", "-0x1.fffffffffffff8p1023", "1,5", "1'000"};
  // clang-format on
  for (const char* text : texts) check(text);
  check("\t\n\v\f\r7");  // every white space character of the "C" locale
  // Short texts from the characters numbers are made of, on a fixed seed.
  constexpr std::string_view kAlphabet = " +-.0123456789eExXpPaAfFiInNtTyY(),";
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  for (int n = 0; n < 20000; ++n) {
    // The spaces are only filler that the next line overwrites; a drawn length of 0 tests the
    // empty text.
    std::string text(length(random), ' ');
    for (char& c : text) c = kAlphabet[pick(random)];
    check(text);
  }
}

// Each test starts with one empty track and an empty cache. Plugins are appended to that track, so
// the first one added has FX index 0, the index most lookups here pass.
class FxMappingCacheTest : public ::testing::Test {
 protected:
  FxMappingCacheTest() { api.resolve(&sim::SimulatedHost::get_func); }

  MediaTrack* track_with(std::unique_ptr<sim::FxPlugin> plugin) {
    sim::FxSlot slot;
    slot.plugin = std::move(plugin);
    track().fx.push_back(std::move(slot));
    return track().handle();
  }
  // Valid only once SetUp has added the track, so the constructor must not use it.
  sim::Track& track() { return *host.project().track(0); }
  MediaTrack* linear_percent() {
    return track_with(std::make_unique<sim::GenericFx>(
        "JS: Mixer", std::vector<sim::GenericFx::Param>{{"Mix", 0.5, 0.0, 100.0, "%", false}}));
  }
  // Serves as the measure of cost: reading the display at one position takes one such call.
  std::uint64_t format_calls() const {
    return host.calls().count("TrackFX_FormatParamValueNormalized");
  }

  sim::SimulatedHost host;
  ReaperApi api;
  FxMappingCache cache;

  void SetUp() override { host.project().add_track("Vox"); }
};

// Parameter 0 of the EQ is a frequency and parameter 1 a gain. At position 1 the gain's amplitude
// is 16, and 20 log10(16) is 24.08 dB. A missing parameter or FX is reported by the return value.
TEST_F(FxMappingCacheTest, FormattedNumberAtReadsTheDisplayAtAPosition) {
  MediaTrack* const t = track_with(std::make_unique<sim::ReaEq>());
  double value = 0.0;
  ASSERT_TRUE(formatted_number_at(api, t, 0, 1, 0.0, value));  // gain "-inf"
  EXPECT_EQ(value, -120.0);
  ASSERT_TRUE(formatted_number_at(api, t, 0, 1, 7.0, value));  // clamped to 1: +24.08 dB
  EXPECT_NEAR(value, 24.08, 1e-9);
  ASSERT_TRUE(formatted_number_at(api, t, 0, 0, kNaN, value));  // read at 0: 20 Hz
  EXPECT_NEAR(value, 20.0, 1e-9);
  EXPECT_FALSE(formatted_number_at(api, t, 0, 999, 0.5, value));
  EXPECT_FALSE(formatted_number_at(api, t, 7, 0, 0.5, value));
}

// A target beyond either end of the display gives the middle of the end interval: (31/32 + 1) / 2
// = 0.984375 at the top, 1/64 = 0.015625 at the bottom. On the falling display 12 - 60n = 0 gives
// n = 0.2, and +30 dB lies beyond its start, so it lands in the first interval.
TEST_F(FxMappingCacheTest, InverseLookupsBracketAndBisect) {
  struct Row {
    const char* what;
    int kind;  // 0 linear 0..100, 1 falling +12..-48 dB, 2 ReaEQ gain (16 n^2 in dB)
    double target;
    double expected;
    // Zero demands the exact value, which works because 1/64 and 63/64 have exact binary forms.
    double tolerance;
  };
  const Row rows[] = {
      {"above the range", 0, 150.0, 0.984375, 0.0},
      {"below the range", 0, -10.0, 0.015625, 0.0},
      {"inside", 0, 50.0, 0.5, kResolution},
      {"on a sample", 0, 25.0, 0.25, kResolution},
      {"falling display", 1, 0.0, 0.2, kResolution},
      {"falling display, beyond its top", 1, 30.0, 0.015625, 0.0},
      {"decibels of an amplitude", 2, 0.0, 0.25, kResolution},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Emptying the chain puts the row's plugin at index 0 again, and emptying the cache makes each
    // row sample its own curve.
    track().fx.clear();
    cache.clear();
    MediaTrack* const t = row.kind == 0   ? linear_percent()
                          : row.kind == 1 ? track_with(sim::make_reverse_trim())
                                          : track_with(std::make_unique<sim::ReaEq>());
    const int param = row.kind == 2 ? 1 : 0;
    // The fallback -1 lies outside 0..1, so a lookup that failed cannot pass for a position.
    const double n = cache.normalized_for_formatted_number(api, t, 0, param, row.target, -1.0);
    EXPECT_NEAR(n, row.expected, row.tolerance);
  }
}

// 32 intervals need 33 samples, both ends included. Sample 16 sits at 16/32 = 0.5, where the trim
// shows 12 - 60 * 0.5 = -18 dB. A later lookup adds five calls for its bisection, 33 + 5 = 38.
TEST_F(FxMappingCacheTest, SamplesOnceAndRecordsTheDirection) {
  MediaTrack* const t = track_with(sim::make_reverse_trim());
  const FxMappingCache::NumericMap* map = cache.numeric_map(api, t, 0, 0);
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->increasing);
  ASSERT_EQ(map->samples.size(), 33u);
  EXPECT_DOUBLE_EQ(map->samples[16].normalized, 0.5);
  EXPECT_NEAR(map->samples[16].value, -18.0, 1e-9);
  EXPECT_EQ(format_calls(), 33u);

  // Another lookup of the same key costs only the five bisection steps.
  cache.normalized_for_formatted_number(api, t, 0, 0, -6.0, 0.0);
  EXPECT_EQ(format_calls(), 38u);
  EXPECT_EQ(cache.numeric_maps.size(), 1u);
  // An entry is the FX's, not its address's: moved down a slot, the FX keeps its curve, and the
  // FX now at its old address samples one of its own.
  track().fx.insert(track().fx.begin(), sim::FxSlot{})->plugin = std::make_unique<sim::GenericFx>(
      "JS: Mixer", std::vector<sim::GenericFx::Param>{{"Mix", 0.5, 0.0, 100.0, "%", false}});
  // The same pointer together with an unchanged call count shows that the entry was found again,
  // not sampled anew.
  EXPECT_EQ(cache.numeric_map(api, t, 1, 0), map);
  EXPECT_EQ(format_calls(), 38u);
  const FxMappingCache::NumericMap* const other = cache.numeric_map(api, t, 0, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->increasing);
  EXPECT_EQ(cache.numeric_maps.size(), 2u);
}

TEST_F(FxMappingCacheTest, AParameterThatCannotBeSampledFallsBackEveryTime) {
  MediaTrack* const t = track_with(std::make_unique<sim::GenericFx>(
      "JS: Switch", std::vector<sim::GenericFx::Param>{{"Mode", 0.0, 0.0, 1.0, "", true}}));
  const int missing_param = 5;
  // The fallback comes back as given, not clamped to 0..1.
  EXPECT_EQ(cache.normalized_for_formatted_number(api, t, 0, missing_param, 3.0, 1.5), 1.5);
  // Without a curve the control value is scaled linearly over 280 instead, here to about 0.857.
  EXPECT_EQ(cache.normalized_for_db_control(api, t, 0, missing_param, 240), 240.0 / 280.0);
  EXPECT_TRUE(cache.numeric_maps.empty());
  const std::uint64_t before = format_calls();
  cache.numeric_map(api, t, 0, missing_param);
  // All 33 positions are asked even though the parameter does not exist, and again on each lookup,
  // since no entry was stored.
  EXPECT_EQ(format_calls(), before + 33);  // a failure is not remembered
}

TEST_F(FxMappingCacheTest, DecibelControlValuesTargetTheirDecibels) {
  MediaTrack* const t = track_with(std::make_unique<sim::ReaEq>());
  // 240 is 0 dB: 16 n^2 = 1 at n = 0.25.
  EXPECT_NEAR(cache.normalized_for_db_control(api, t, 0, 1, 240), 0.25, kResolution);
  // 0 and below ask for -120 dB, which the gain shows as "-inf" at 0 only.
  for (const int control : {0, -5}) {
    const double n = cache.normalized_for_db_control(api, t, 0, 1, control);
    EXPECT_GE(n, 0.0);
    // The first sample after 0 is at 1/32, where 16 n^2 is 0.0156 or about -36 dB. A target of
    // -120 dB therefore falls between the first two samples, and the result may stop short of
    // exactly 0.
    EXPECT_LT(n, 1.0 / 32.0);
  }
}

TEST_F(FxMappingCacheTest, ResolvesReaEqBandsAndRemembersMisses) {
  // REAPER's default: low shelf (host type 1), two bands (host type 2), high shelf (4).
  MediaTrack* const t = track_with(std::make_unique<sim::ReaEq>());
  // The slot counts all bands of the EQ, three parameters each, while api_band counts only bands
  // of the same type. Type 2 at slot 2 with param_type 1 is parameter 2 * 3 + 1 = 7, in the second
  // band of its type, so 1. A param_type of -1 gives the band's first parameter. A type that does
  // not match the slot, such as type 2 at slot 0, gives -1 for both.
  struct Row {
    int band_type;
    int slot;
    int param_type;
    int param_index;
    int api_band;
  };
  const Row rows[] = {
      {2, 1, 0, 3, 0}, {2, 2, 1, 7, 1}, {2, 2, 2, 8, 1},   {1, 0, 1, 1, 0},
      {4, 3, -1, 9, 0}, {6, 0, 0, -1, -1}, {2, 0, 0, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.band_type << "/" << row.slot << "/" << row.param_type);
    const FxMappingCache::ReaEqMap& map =
        cache.reaeq_map(api, t, 0, row.band_type, row.slot, row.param_type);
    EXPECT_EQ(map.param_index, row.param_index);
    EXPECT_EQ(map.api_band_index, row.api_band);
  }
  EXPECT_EQ(cache.reaeq_param_index(api, t, 0, 2, 2, 1), 7);
  EXPECT_EQ(cache.reaeq_map(api, t, 0, 2, 2, -1).api_band_index, 1);

  // A band type the EQ does not have is not searched again until the cache is cleared.
  EXPECT_EQ(cache.reaeq_map(api, t, 0, 6, 0, -1).api_band_index, -1);
  // Must follow the lookup above, whose own search would otherwise be counted.
  host.calls().reset();
  EXPECT_EQ(cache.reaeq_map(api, t, 0, 6, 0, -1).api_band_index, -1);
  EXPECT_EQ(host.calls().count("TrackFX_GetEQParam") + host.calls().count("TrackFX_GetParamName"),
            0u);
  cache.clear();
  EXPECT_EQ(cache.reaeq_map(api, t, 0, 6, 0, -1).api_band_index, -1);
  // Shows only that a search took place again; how many calls it takes is left open.
  EXPECT_GT(host.calls().count("TrackFX_GetEQParam"), 0u);
}

}  // namespace
}  // namespace tallywick
