/*
 * Exercises ReaEqResponseCache through curves(), which takes a track, an FX number, a sample rate
 * and bands, and hands back an entry with one combined curve and six per-band slots. The tests
 * tell a cache hit from a recomputation by computations(), and a replaced entry from an added one
 * by size(). The last test follows the whole path: polled band state passes through
 * response_bands() into the cache, and copy_response_curves() writes the entry into an FxState.
 */
#include "fx/reaeq_response_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tallywick {
namespace {

// Handles are only compared, never followed.
char track_storage[2];
// Two elements of one array have different addresses, so the two handles are sure to be distinct
// keys.
const MediaTrack* const kTrackA = reinterpret_cast<const MediaTrack*>(&track_storage[0]);
const MediaTrack* const kTrackB = reinterpret_cast<const MediaTrack*>(&track_storage[1]);

// Type, Q, filter and bandwidth are fixed, so test bands differ only in frequency, gain and the
// enabled flag.
reaeq::ResponseBand make_band(double frequency_hz, double gain_db, bool enabled) {
  reaeq::ResponseBand band;
  band.band_type = 2;
  band.enabled = enabled;
  band.frequency_hz = frequency_hz;
  band.gain_db = gain_db;
  band.q = 1.0;
  band.filter_type = reaeq::FilterType::band;
  band.bandwidth = 1.0;
  return band;
}

// Each call builds a new vector with equal values, so a cache hit in these tests must come from
// comparing the values, not the address of the vector.
std::vector<reaeq::ResponseBand> three_bands() {
  return {make_band(100, 6, true), make_band(1000, -6, false), make_band(5000, 3, true)};
}

// 132 is the y that the tests expect at every point when no enabled band shapes the curve.
bool flat(const ResponseCurve& y) {
  return std::ranges::all_of(y, [](std::uint16_t v) { return v == 132; });
}

TEST(ReaEqResponseCacheTest, ComputesOnceForUnchangedBandsAndRate) {
  ReaEqResponseCache cache;
  // This is a copy, so the comparison below has a snapshot of its own even if the second call
  // hands back the same stored entry.
  const ResponseCacheEntry first = cache.curves(kTrackA, 0, 48000, three_bands());
  const ResponseCacheEntry& second = cache.curves(kTrackA, 0, 48000, three_bands());
  EXPECT_EQ(cache.computations(), 1u);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(second.response_valid);
  EXPECT_EQ(second.response_y, first.response_y);
  // Bands 0 and 2 are enabled, band 1 is disabled, and slots 3 to 5 have no band behind them.
  EXPECT_EQ(second.band_curve_valid, (std::array<bool, 6>{true, false, true, false, false, false}));
  EXPECT_EQ(second.response_x.front(), 4);
  EXPECT_EQ(second.response_x.back(), 780);
}

TEST(ReaEqResponseCacheTest, AnyChangeRecomputes) {
  ReaEqResponseCache cache;
  cache.curves(kTrackA, 0, 48000, three_bands());
  std::vector<reaeq::ResponseBand> bands = three_bands();
  bands[1].gain_db = -6.5;  // a disabled band changes nothing drawn but still counts
  cache.curves(kTrackA, 0, 48000, bands);
  EXPECT_EQ(cache.computations(), 2u);
  // Only the rate differs from the call before, so the third computation is due to the rate alone.
  cache.curves(kTrackA, 0, 44100, bands);
  EXPECT_EQ(cache.computations(), 3u);
  bands.push_back(reaeq::ResponseBand{});  // a placeholder slot
  cache.curves(kTrackA, 0, 44100, bands);
  EXPECT_EQ(cache.computations(), 4u);
  cache.curves(kTrackA, 0, 44100, bands);
  EXPECT_EQ(cache.computations(), 4u);
  // Every call used the same track and FX, so each recomputation replaced that entry instead of
  // adding one.
  EXPECT_EQ(cache.size(), 1u);
}

// Bands and rate are the same in all calls, which shows that equal input under another track or FX
// is computed anew: three keys, three computations.
TEST(ReaEqResponseCacheTest, KeepsOneEntryPerTrackAndFx) {
  ReaEqResponseCache cache;
  cache.curves(kTrackA, 0, 48000, three_bands());
  cache.curves(kTrackA, 1, 48000, three_bands());
  cache.curves(kTrackB, 0, 48000, three_bands());
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.computations(), 3u);
  // Another FX's curves do not disturb the first entry.
  cache.curves(kTrackA, 0, 48000, three_bands());
  EXPECT_EQ(cache.computations(), 3u);
}

// Each band is also computed alone under its own FX number, and that combined curve must equal the
// band's slot in the pair's entry. The pair's combined curve must differ from both, since both
// bands shape it.
TEST(ReaEqResponseCacheTest, BandCurveIsThatBandAlone) {
  ReaEqResponseCache cache;
  const std::vector<reaeq::ResponseBand> pair = {make_band(100, 6, true), make_band(5000, 3, true)};
  const ResponseCacheEntry both = cache.curves(kTrackA, 0, 48000, pair);
  const ResponseCacheEntry low = cache.curves(kTrackA, 1, 48000, std::vector{pair[0]});
  const ResponseCacheEntry high = cache.curves(kTrackA, 2, 48000, std::vector{pair[1]});
  EXPECT_EQ(both.band_curve_y[0], low.response_y);
  EXPECT_EQ(both.band_curve_y[1], high.response_y);
  EXPECT_NE(both.response_y, low.response_y);
  EXPECT_NE(both.response_y, high.response_y);
}

TEST(ReaEqResponseCacheTest, OnlyTheFirstSixBandsGetCurves) {
  ReaEqResponseCache cache;
  // Seven enabled bands meet six slots: the seventh gets no slot, and the combined curve stays
  // valid.
  const std::vector<reaeq::ResponseBand> bands(7, make_band(1000, 6, true));
  const ResponseCacheEntry& entry = cache.curves(kTrackA, 0, 48000, bands);
  EXPECT_TRUE(entry.response_valid);
  EXPECT_TRUE(std::ranges::all_of(entry.band_curve_valid, [](bool valid) { return valid; }));
}

TEST(ReaEqResponseCacheTest, LowSampleRateInvalidatesEveryCurveOfARecomputedEntry) {
  ReaEqResponseCache cache;
  // The entry must be valid first, so that the cleared flags below prove the recomputation reset
  // them and are not just the state of a new entry.
  ASSERT_TRUE(cache.curves(kTrackA, 0, 48000, three_bands()).response_valid);
  const ResponseCacheEntry& entry = cache.curves(kTrackA, 0, 32000, three_bands());
  EXPECT_FALSE(entry.response_valid);
  EXPECT_TRUE(std::ranges::none_of(entry.band_curve_valid, [](bool valid) { return valid; }));
}

// The 12 dB gain would bend the curve if the enabled flag were ignored. The combined curve is
// still valid here, while the band's own slot is not.
TEST(ReaEqResponseCacheTest, DisabledBandsDrawTheZeroLine) {
  ReaEqResponseCache cache;
  const ResponseCacheEntry& entry =
      cache.curves(kTrackA, 0, 48000, std::vector{make_band(1000, 12, false)});
  EXPECT_TRUE(entry.response_valid);
  EXPECT_TRUE(flat(entry.response_y));
  EXPECT_FALSE(entry.band_curve_valid[0]);
}

TEST(ReaEqResponseCacheTest, BandsAndCurvesMoveBetweenTheModelAndTheMath) {
  ReaEqBandState polled;
  polled.band_type = 4;
  polled.enabled = true;
  polled.frequency_hz = 8000;
  polled.gain_db = -3;
  polled.q = 0.8;
  // The model holds the filter type as a plain number; 1 must come out as high_shelf.
  polled.filter_type = 1;
  polled.bandwidth = 1.2;
  // The default-made second band must keep its place in the result, as an unknown and disabled
  // band, so that positions in the model and in the curves still match.
  const std::vector<ReaEqBandState> model = {polled, ReaEqBandState{}};
  const std::vector<reaeq::ResponseBand> bands = response_bands(model);
  ASSERT_EQ(bands.size(), 2u);
  reaeq::ResponseBand expected;
  expected.band_type = 4;
  expected.enabled = true;
  expected.frequency_hz = 8000;
  expected.gain_db = -3;
  expected.q = 0.8;
  expected.filter_type = reaeq::FilterType::high_shelf;
  expected.bandwidth = 1.2;
  EXPECT_EQ(bands[0], expected);
  EXPECT_EQ(bands[1].filter_type, reaeq::FilterType::unknown);
  EXPECT_FALSE(bands[1].enabled);

  ReaEqResponseCache cache;
  const ResponseCacheEntry& entry = cache.curves(kTrackA, 3, 48000, bands);
  FxState fx;
  fx.is_reaeq = true;
  // The bands go in before the copy, because each band's curve is expected in the band at the same
  // position.
  fx.reaeq_bands = model;
  copy_response_curves(entry, fx);
  EXPECT_TRUE(fx.reaeq_response_valid);
  EXPECT_EQ(fx.response_x, entry.response_x);
  EXPECT_EQ(fx.response_y, entry.response_y);
  EXPECT_TRUE(fx.reaeq_bands[0].curve_valid);
  EXPECT_EQ(fx.reaeq_bands[0].curve_y, entry.band_curve_y[0]);
  EXPECT_FALSE(fx.reaeq_bands[1].curve_valid);
  // Guards against a hollow match: the enabled -3 dB band has to show in the copied curve.
  EXPECT_FALSE(flat(fx.response_y));
}

}  // namespace
}  // namespace tallywick
