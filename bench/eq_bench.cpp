// One ReaEQ's curves (six bands, all enabled): a full compute against a response cache hit, and
// the hoisted per-band design against designing at every grid point.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fx/reaeq_math.h"
#include "fx/reaeq_response_cache.h"
#include "model/mixer_state.h"

namespace tallywick {
namespace {

constexpr double kSampleRateHz = 48000.0;
constexpr std::int32_t kOtherEntries = 8;

char track_storage[kOtherEntries + 1];

const MediaTrack* track_handle(std::int32_t i) {
  return reinterpret_cast<const MediaTrack*>(&track_storage[i]);
}

std::vector<reaeq::ResponseBand> six_bands() {
  struct Setting {
    reaeq::FilterType type;
    double frequency_hz;
    double gain_db;
    double bandwidth;
  };
  std::vector<reaeq::ResponseBand> bands;
  for (const Setting& s : {Setting{reaeq::FilterType::high_pass, 40, 0, 0.7},
                           Setting{reaeq::FilterType::low_shelf, 120, 4, 1.0},
                           Setting{reaeq::FilterType::band, 450, -5, 1.2},
                           Setting{reaeq::FilterType::band, 2500, 3, 0.8},
                           Setting{reaeq::FilterType::high_shelf, 8000, -2, 1.3},
                           Setting{reaeq::FilterType::low_pass, 17000, 0, 0.9}}) {
    reaeq::ResponseBand& band = bands.emplace_back();
    band.enabled = true;
    band.filter_type = s.type;
    band.frequency_hz = s.frequency_hz;
    band.gain_db = s.gain_db;
    band.bandwidth = s.bandwidth;
  }
  return bands;
}

FxState six_band_fx() {
  FxState fx;
  fx.is_reaeq = true;
  fx.reaeq_bands.resize(6);
  return fx;
}

// A cache holding other ReaEQs ahead of the measured one, so a hit pays the full linear search.
void fill_with_other_entries(ReaEqResponseCache& cache) {
  for (std::int32_t i = 0; i < kOtherEntries; ++i) {
    cache.curves(track_handle(i), 0, kSampleRateHz, six_bands());
  }
}

// Every iteration changes one gain, so every poll recomputes the aggregate and six band curves.
void BM_EqCurvesCompute(benchmark::State& state) {
  ReaEqResponseCache cache;
  fill_with_other_entries(cache);
  std::vector<reaeq::ResponseBand> bands = six_bands();
  FxState fx = six_band_fx();
  bool toggle = false;
  for (auto _ : state) {
    toggle = !toggle;
    bands[3].gain_db = toggle ? 3.0 : 3.5;
    const ResponseCacheEntry& entry =
        cache.curves(track_handle(kOtherEntries), 0, kSampleRateHz, bands);
    copy_response_curves(entry, fx);
    benchmark::DoNotOptimize(fx.response_y.data());
  }
  if (cache.computations() != static_cast<std::uint64_t>(state.iterations()) + kOtherEntries ||
      !fx.reaeq_response_valid) {
    state.SkipWithError("the curves were not computed on every iteration");
  }
}
BENCHMARK(BM_EqCurvesCompute);

// The same ReaEQ polled unchanged: the cache compares the bands and copies the stored curves.
void BM_EqCurvesCacheHit(benchmark::State& state) {
  ReaEqResponseCache cache;
  fill_with_other_entries(cache);
  const std::vector<reaeq::ResponseBand> bands = six_bands();
  FxState fx = six_band_fx();
  cache.curves(track_handle(kOtherEntries), 0, kSampleRateHz, bands);
  for (auto _ : state) {
    const ResponseCacheEntry& entry =
        cache.curves(track_handle(kOtherEntries), 0, kSampleRateHz, bands);
    copy_response_curves(entry, fx);
    benchmark::DoNotOptimize(fx.response_y.data());
  }
  if (cache.computations() != kOtherEntries + 1 || !fx.reaeq_response_valid) {
    state.SkipWithError("the cache did not hit");
  }
}
BENCHMARK(BM_EqCurvesCacheHit);

// The aggregate curve alone, each band designed once for the whole grid.
void BM_EqAggregateHoisted(benchmark::State& state) {
  const std::vector<reaeq::ResponseBand> bands = six_bands();
  std::vector<double> points;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        reaeq::aggregate_response_points(bands, kSampleRateHz, 20.0, 20000.0, points));
    benchmark::DoNotOptimize(points.data());
  }
}
BENCHMARK(BM_EqAggregateHoisted);

// The aggregate curve with every band designed again at each of the 256 points.
void BM_EqAggregatePerPoint(benchmark::State& state) {
  const std::vector<reaeq::ResponseBand> bands = six_bands();
  std::vector<double> points(kResponsePointCount);
  const double log_span = std::log(20000.0 / 20.0);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kResponsePointCount; ++i) {
      const double frequency_hz = 20.0 * std::exp(log_span * (static_cast<double>(i) / 255.0));
      benchmark::DoNotOptimize(
          reaeq::aggregate_response_db_at(bands, kSampleRateHz, frequency_hz, points[i]));
    }
    benchmark::DoNotOptimize(points.data());
  }
}
BENCHMARK(BM_EqAggregatePerPoint);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
