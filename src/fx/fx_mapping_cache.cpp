/*
 * Finds which normalized position makes an FX parameter display a wanted number, and which
 * parameter index belongs to a ReaEQ band, and remembers what it learned per FX. For numbers, the
 * displayed text is sampled once over the whole range; each request then picks the interval around
 * its target and narrows it with fresh host queries. For bands, the parameters are scanned once
 * per combination of band type, slot and parameter type. Both caches are searched by an FX key
 * taken anew on each call, so a replaced FX with another GUID does not get the old entries.
 */
#include "fx/fx_mapping_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/formatted_number.h"
#include "fx/reaeq_band_slots.h"
#include "host/reaper_api.h"

namespace tallywick {
namespace {

constexpr int kSampleIntervals = 32;  // 33 samples from 0 to 1
// Five halvings shrink one sample interval from 1/32 to 1/1024, and its middle is then at most
// 1/2048 away from either end.
constexpr int kBisectionSteps = 5;

double clamp_unit(double value) { return std::clamp(value, 0.0, 1.0); }

int scanned_param_count(const ReaperApi& api, MediaTrack* track, std::int32_t fx) {
  if (api.TrackFX_GetNumParams == nullptr) return 0;
  return std::min(api.TrackFX_GetNumParams(track, fx), kMaxFxParams);
}

// Whose entries the FX at `fx` may use now.
FxMappingCache::FxKey key_of(const ReaperApi& api, MediaTrack* track, std::int32_t fx) {
  FxMappingCache::FxKey key{track, fx, false, Guid{}};
  if (api.TrackFX_GetFXGUID != nullptr) {
    if (const Guid* const guid = api.TrackFX_GetFXGUID(track, fx)) {
      key.has_guid = true;
      // Copied, so the key does not depend on the host's memory later.
      key.guid = *guid;
    }
  }
  return key;
}

}  // namespace

// With GUIDs the index is ignored, so entries still fit after the FX moves within its track's
// chain. Without them the index is all there is to go by. A key with a GUID never matches one
// without.
bool FxMappingCache::FxKey::names(const FxKey& other) const {
  if (track != other.track || has_guid != other.has_guid) return false;
  return has_guid ? std::memcmp(&guid, &other.guid, sizeof guid) == 0 : fx_index == other.fx_index;
}

const FxMappingCache::NumericMap* FxMappingCache::numeric_map(const ReaperApi& api,
                                                              MediaTrack* track, std::int32_t fx,
                                                              std::int32_t param) {
  const FxKey key = key_of(api, track, fx);
  for (const NumericMap& map : numeric_maps) {
    if (map.fx.names(key) && map.param_index == param) return &map;
  }
  NumericMap map;
  map.fx = key;
  map.param_index = param;
  for (int i = 0; i <= kSampleIntervals; ++i) {
    const double x = static_cast<double>(i) / kSampleIntervals;
    double value = 0.0;
    // Positions whose text holds no number are left out, so neighbouring samples can lie more than
    // 1/32 apart.
    if (formatted_number_at(api, track, fx, param, x, value)) map.samples.push_back({x, value});
  }
  // Two samples are the least that give a direction and an interval. A failure is not stored, so
  // the next request samples again.
  if (map.samples.size() < 2) return nullptr;
  map.increasing = map.samples.back().value > map.samples.front().value;
  numeric_maps.push_back(std::move(map));
  return &numeric_maps.back();
}

// For a display running evenly from 0 to 100 and a target of 50, the first interval holding it is
// 15/32 to 16/32. Each middle reads below 50, so lo moves up five times and the result is 0.5 -
// 1/2048, about 0.4995.
double FxMappingCache::normalized_for_formatted_number(const ReaperApi& api, MediaTrack* track,
                                                       std::int32_t fx, std::int32_t param,
                                                       double target, double fallback) {
  const NumericMap* const map = numeric_map(api, track, fx, param);
  if (map == nullptr) return fallback;
  const std::vector<NumericSample>& samples = map->samples;
  const bool increasing = map->increasing;

  // The whole range stays in place when no interval holds the target.
  double lo = samples.front().normalized;
  double hi = samples.back().normalized;
  for (std::size_t k = 1; k < samples.size(); ++k) {
    const double a = samples[k - 1].value;
    const double b = samples[k].value;
    const bool brackets = increasing ? a <= target && target <= b : b <= target && target <= a;
    if (brackets) {
      lo = samples[k - 1].normalized;
      hi = samples[k].normalized;
      break;
    }
  }
  for (int step = 0; step < kBisectionSteps; ++step) {
    const double mid = (lo + hi) / 2.0;
    double value = 0.0;
    if (!formatted_number_at(api, track, fx, param, mid, value)) break;
    // A reading equal to the target moves hi in both directions, so where a rounded display shows
    // the same number over a stretch, the search heads for the lower end of that stretch.
    if ((increasing && value < target) || (!increasing && value > target)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return clamp_unit((lo + hi) / 2.0);
}

double FxMappingCache::normalized_for_db_control(const ReaperApi& api, MediaTrack* track,
                                                 std::int32_t fx, std::int32_t param,
                                                 std::int32_t db_control_value) {
  // Half-decibel steps up from -120: 1 gives -119.5 and 240 gives 0 dB. The bottom equals what
  // formatted_number_at reads for "-inf", so a silent end of the range can be matched.
  const double target = db_control_value <= 0 ? -120.0 : 0.5 * db_control_value - 120.0;
  const double fallback = db_control_value / 280.0;
  return normalized_for_formatted_number(api, track, fx, param, target, fallback);
}

// The first parameter that fits, in index order, is taken. The entry is stored even when none
// fits, so later requests return it without another scan.
const FxMappingCache::ReaEqMap& FxMappingCache::reaeq_map(const ReaperApi& api, MediaTrack* track,
                                                          std::int32_t fx, std::int32_t band_type,
                                                          std::int32_t band_slot,
                                                          std::int32_t param_type) {
  const FxKey key = key_of(api, track, fx);
  for (const ReaEqMap& map : reaeq_maps) {
    if (map.fx.names(key) && map.band_type == band_type && map.band_slot == band_slot &&
        map.param_type == param_type) {
      return map;
    }
  }
  ReaEqMap map;
  map.fx = key;
  map.band_type = band_type;
  map.band_slot = band_slot;
  map.param_type = param_type;
  const int count = scanned_param_count(api, track, fx);
  for (int p = 0;
       p < count && api.TrackFX_GetParamName != nullptr && api.TrackFX_GetEQParam != nullptr; ++p) {
    char name[kFxTextBufferSize + 1] = {};
    if (!api.TrackFX_GetParamName(track, fx, p, name, kFxTextBufferSize)) continue;
    const std::int32_t slot = reaeq_visible_band_slot(name);
    // A name that yields no slot (-1) is not ruled out here; the band type the host reports
    // decides.
    if (slot != -1 && slot != band_slot) continue;
    int reported_type = -1;
    int reported_index = -1;
    int reported_param_type = -1;
    double normalized = 0.0;
    if (!api.TrackFX_GetEQParam(track, fx, p, &reported_type, &reported_index, &reported_param_type,
                                &normalized)) {
      continue;
    }
    if (reported_type != band_type) continue;
    // A wanted type of -1 accepts any parameter of the band.
    if (param_type != -1 && param_type != reported_param_type) continue;
    map.param_index = p;
    map.api_band_index = reported_index;
    break;
  }
  reaeq_maps.push_back(map);
  return reaeq_maps.back();
}

std::int32_t FxMappingCache::reaeq_param_index(const ReaperApi& api, MediaTrack* track,
                                               std::int32_t fx, std::int32_t band_type,
                                               std::int32_t band_slot, std::int32_t param_type) {
  return reaeq_map(api, track, fx, band_type, band_slot, param_type).param_index;
}

}  // namespace tallywick
