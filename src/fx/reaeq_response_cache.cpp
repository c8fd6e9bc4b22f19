/*
 * Keeps computed EQ curves per track and FX index and hands them to the FX state. Polled bands are
 * first converted with response_bands, then passed to the cache, which compares them with the
 * stored inputs and recomputes on a difference; copy_response_curves finally moves the result into
 * the FX. Validity flags travel with the curves, because a failed computation can leave old or
 * partial coordinates behind.
 */
#include "fx/reaeq_response_cache.h"

#include <algorithm>
#include <ranges>

namespace tallywick {
namespace {

// Expects the validity flags to be cleared already, since a failed sampling leaves them as they
// are. One bad enabled band invalidates the aggregate, yet the other bands still get their own
// curves.
void compute_curves(ResponseCacheEntry& entry) {
  const double sample_rate_hz = entry.sample_rate_hz;
  std::vector<double> points;
  if (reaeq::aggregate_response_points(entry.bands, sample_rate_hz, kReaEqResponseLowestHz,
                                       kReaEqResponseHighestHz, points)) {
    entry.response_valid =
        reaeq::response_pixel_coordinates(points, entry.response_x, entry.response_y);
  }
  // Every curve shares the aggregate's x coordinates.
  ResponseCurve scratch_x{};
  // The aggregate sums all bands, but the per-band arrays have a fixed size.
  const std::size_t count = std::min(entry.bands.size(), kReaEqBandCount);
  for (std::size_t j = 0; j < count; ++j) {
    const reaeq::ResponseBand& band = entry.bands[j];
    if (!band.enabled) {
      continue;
    }
    if (reaeq::aggregate_response_points(std::span(&band, 1), sample_rate_hz,
                                         kReaEqResponseLowestHz, kReaEqResponseHighestHz,
                                         points)) {
      entry.band_curve_valid[j] =
          reaeq::response_pixel_coordinates(points, scratch_x, entry.band_curve_y[j]);
    }
  }
}

}  // namespace

const ResponseCacheEntry& ReaEqResponseCache::curves(const MediaTrack* track,
                                                     std::int32_t fx_index,
                                                     double sample_rate_hz,
                                                     std::span<const reaeq::ResponseBand> bands) {
  auto found = std::ranges::find_if(entries_, [&](const ResponseCacheEntry& entry) {
    return entry.track == track && entry.fx_index == fx_index;
  });
  if (found == entries_.end()) {
    ResponseCacheEntry& added = entries_.emplace_back();
    added.track = track;
    added.fx_index = fx_index;
    // Adding may have moved the storage, so the iterator is taken again; references returned
    // earlier are invalid for the same reason.
    found = entries_.end() - 1;
  }
  ResponseCacheEntry& entry = *found;
  // A not-a-number in a band never compares equal, so such input is recomputed on each call.
  if (entry.computed && entry.sample_rate_hz == sample_rate_hz &&
      std::ranges::equal(entry.bands, bands)) {
    return entry;
  }
  entry.sample_rate_hz = sample_rate_hz;
  entry.bands.assign(bands.begin(), bands.end());
  // Set even if the curves turn out invalid, so unchanged bad input is not retried.
  entry.computed = true;
  entry.response_valid = false;
  entry.band_curve_valid.fill(false);
  ++computations_;
  compute_curves(entry);
  return entry;
}

std::vector<reaeq::ResponseBand> response_bands(std::span<const ReaEqBandState> bands) {
  std::vector<reaeq::ResponseBand> out;
  out.reserve(bands.size());
  for (const ReaEqBandState& band : bands) {
    reaeq::ResponseBand& response = out.emplace_back();
    response.band_type = band.band_type;
    response.enabled = band.enabled;
    response.frequency_hz = band.frequency_hz;
    response.gain_db = band.gain_db;
    response.q = band.q;
    // The cast does not check the range; codes outside the enumerators fail later, in the Q
    // conversion.
    response.filter_type = static_cast<reaeq::FilterType>(band.filter_type);
    response.bandwidth = band.bandwidth;
  }
  return out;
}

void copy_response_curves(const ResponseCacheEntry& entry, FxState& fx) {
  fx.reaeq_response_valid = entry.response_valid;
  fx.response_x = entry.response_x;
  fx.response_y = entry.response_y;
  // The FX may hold a different number of bands than the entry; those beyond the count keep their
  // current curve fields.
  const std::size_t count = std::min({fx.reaeq_bands.size(), entry.bands.size(), kReaEqBandCount});
  for (std::size_t k = 0; k < count; ++k) {
    fx.reaeq_bands[k].curve_valid = entry.band_curve_valid[k];
    fx.reaeq_bands[k].curve_y = entry.band_curve_y[k];
  }
}

}  // namespace tallywick
