#include "mixer/reaeq_bands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "fx/formatted_number.h"
#include "fx/fx_mapping_cache.h"
#include "fx/reaeq_band_slots.h"
#include "fx/reaeq_math.h"
#include "host/reaper_api.h"
#include "mixer/fx_plugin_name.h"
#include "mixer/fx_rows.h"

namespace tallywick {
namespace {

constexpr int kParamFrequency = 0;
constexpr int kParamGain = 1;
constexpr int kParamBandwidth = 2;

// What one poll learned about a band slot besides the band record itself.
struct SlotScan {
  bool seen = false;
  int host_band_type = 0;
  int host_band_index = 0;
  double bandwidth = 0.0;
  bool bandwidth_known = false;
};

struct EqParam {
  int band_type = -1;
  int band_index = -1;
  int param_type = -1;
};

// The slot parameter p belongs to, or -1 when all six slots hold other bands.
int choose_slot(int named_slot, const EqParam& eq,
                const std::array<SlotScan, kReaEqBandCount>& scan, int used) {
  if (named_slot >= 0) return named_slot;
  // A never-seen slot below `used` still holds the pair (0, 0) and matches it.
  for (int s = 0; s < used; ++s) {
    const SlotScan& slot = scan[static_cast<std::size_t>(s)];
    if (slot.host_band_type == eq.band_type && slot.host_band_index == eq.band_index) return s;
  }
  for (int s = 0; s < static_cast<int>(kReaEqBandCount); ++s) {
    if (!scan[static_cast<std::size_t>(s)].seen) return s;
  }
  return -1;
}

// Reads parameter p into its band slot; returns the new number of slots in use.
int scan_param(const ReaperApi& api, MediaTrack* track, std::int32_t fx, int p,
               std::array<SlotScan, kReaEqBandCount>& scan, std::vector<ReaEqBandState>& bands,
               int used) {
  char name[kFxTextBufferSize + 1] = {};
  const int named_slot = api.TrackFX_GetParamName(track, fx, p, name, kFxTextBufferSize)
                             ? reaeq_visible_band_slot(name)
                             : -1;
  EqParam eq;
  double eq_normalized = 0.0;
  if (!api.TrackFX_GetEQParam(track, fx, p, &eq.band_type, &eq.band_index, &eq.param_type,
                              &eq_normalized) ||
      eq.band_type < 0 || eq.band_index < 0 || eq.param_type < kParamFrequency ||
      eq.param_type > kParamBandwidth) {
    return used;
  }
  const int slot = choose_slot(named_slot, eq, scan, used);
  if (slot < 0) return used;
  used = std::max(used, slot + 1);

  SlotScan& state = scan[static_cast<std::size_t>(slot)];
  ReaEqBandState& band = bands[static_cast<std::size_t>(slot)];
  // The frequency parameter's band identity wins over one seen earlier in the slot.
  if (!state.seen || eq.param_type == kParamFrequency) {
    state.host_band_type = eq.band_type;
    state.host_band_index = eq.band_index;
    band.band_type = eq.band_type;
    band.band_index = eq.band_index;
    band.type = reaeq_ui_type(eq.band_type);
  }
  state.seen = true;
  band.index = slot;

  char text[kFxTextBufferSize + 1] = {};
  api.TrackFX_GetFormattedParamValue(track, fx, p, text, kFxTextBufferSize);
  const double v = api.TrackFX_GetParamNormalized(track, fx, p);
  if (eq.param_type == kParamFrequency) {
    band.frequency_hz = formatted_number(text, v * 20000.0);
  } else if (eq.param_type == kParamGain) {
    band.gain_db = formatted_number(text, 40.0 * v - 20.0);
  } else {
    state.bandwidth = formatted_number(text, -1.0);
    state.bandwidth_known = std::isfinite(state.bandwidth) && state.bandwidth >= 0.0;
  }
  return used;
}

// Band codes, Q and switches of the slots in use; false when a seen band is incomplete.
bool finish_bands(const ReaperApi& api, MediaTrack* track, std::int32_t fx, double sample_rate,
                  const std::array<SlotScan, kReaEqBandCount>& scan,
                  std::vector<ReaEqBandState>& bands) {
  bool complete = !bands.empty();
  for (std::size_t s = 0; s < bands.size(); ++s) {
    const SlotScan& state = scan[s];
    if (!state.seen) continue;
    ReaEqBandState& band = bands[s];
    band.filter_type = reaeq_native_type(api, track, fx, static_cast<std::int32_t>(s));
    if (band.filter_type == -1 || !state.bandwidth_known) complete = false;
    // The curve and the serializer need a real frequency; "inf Hz" or "nan Hz" is no band.
    if (!std::isfinite(band.frequency_hz)) complete = false;
    if (state.bandwidth_known) {
      band.bandwidth = state.bandwidth;
      const double q = reaeq::quality_from_bandwidth(
          static_cast<reaeq::FilterType>(band.filter_type), band.bandwidth, band.frequency_hz,
          band.gain_db, sample_rate);
      if (std::isfinite(q) && q > 0.0) {
        band.q = q;
      } else {
        complete = false;
      }
    }
    band.enabled =
        api.TrackFX_GetEQBandEnabled(track, fx, state.host_band_type, state.host_band_index);
    band.enabled_known = true;
  }
  return complete;
}

// The first EQ inside the container at `address`, depth first, or -1. Sets `unlisted` when a
// container on the way has items the host does not list.
std::int32_t nested_reaeq(const ReaperApi& api, MediaTrack* track, std::int32_t address, int depth,
                          bool& unlisted) {
  if (depth >= kMaxContainerDepth) return -1;
  std::vector<std::int32_t> items;
  if (!container_contents_known(api, track, address)) unlisted = true;
  container_items(api, track, address, items);
  for (const std::int32_t item : items) {
    if (is_reaeq_name(fx_plugin_name(api, track, item))) return item;
    const std::int32_t inner = nested_reaeq(api, track, item, depth + 1, unlisted);
    if (inner >= 0) return inner;
  }
  return -1;
}

}  // namespace

ReaEqResponseCache& reaeq_response_cache() {
  static ReaEqResponseCache cache;
  return cache;
}

void populate_reaeq_bands(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                          FxState& record) {
  if (!record.is_reaeq) return;
  const double sample_rate = reaeq_sample_rate_hz(api);
  record.reaeq_bands.assign(kReaEqBandCount, ReaEqBandState{});
  std::array<SlotScan, kReaEqBandCount> scan{};
  int used = 0;
  if (api.TrackFX_GetNumParams != nullptr && api.TrackFX_GetParamName != nullptr &&
      api.TrackFX_GetEQParam != nullptr && api.TrackFX_GetFormattedParamValue != nullptr &&
      api.TrackFX_GetParamNormalized != nullptr) {
    const int count = std::min(api.TrackFX_GetNumParams(track, fx), kMaxFxParams);
    for (int p = 0; p < count; ++p) {
      used = scan_param(api, track, fx, p, scan, record.reaeq_bands, used);
    }
  }
  record.reaeq_bands.resize(static_cast<std::size_t>(used));

  if (api.TrackFX_GetEQBandEnabled == nullptr ||
      !finish_bands(api, track, fx, sample_rate, scan, record.reaeq_bands)) {
    record.is_reaeq = false;
    record.reaeq_bands.clear();
    return;
  }
  const std::vector<reaeq::ResponseBand> bands = response_bands(record.reaeq_bands);
  copy_response_curves(reaeq_response_cache().curves(track, fx, sample_rate, bands), record);
}

int ensure_reaeq(const ReaperApi& api, MediaTrack* track) {
  if (track == nullptr || api.TrackFX_GetCount == nullptr || api.TrackFX_GetFXName == nullptr ||
      api.TrackFX_AddByName == nullptr) {
    return -1;
  }
  const int count = api.TrackFX_GetCount(track);
  int first_compressor = -1;
  for (int i = 0; i < count; ++i) {
    // By the plug-in's own name: a renamed EQ is still the track's EQ.
    const std::string name = fx_plugin_name(api, track, i);
    if (is_reaeq_name(name)) return i;
    if (first_compressor < 0 && is_reacomp_name(name)) first_compressor = i;
  }
  // None at the top level: an EQ inside a container is the track's EQ.
  std::int32_t nested = -1;
  bool unlisted = false;
  for (int i = 0; i < count && nested < 0; ++i) nested = nested_reaeq(api, track, i, 0, unlisted);
  if (nested >= 0) return nested;
  // A host that has containers but does not list a container's items (no "container_count" or
  // no "container_item.X" answer, as REAPER 7 before 7.06 may do) hides whether an EQ is in
  // there, and offers no other way to find it: TrackFX_AddByName's search for an existing
  // instance is not known to look inside containers, and working an item's address out
  // ourselves would rest on a numbering nobody has confirmed for a host that does not list
  // items. An EQ inserted then could be the track's second, so none is while any container's
  // items are unknown.
  if (unlisted) return -1;
  const int position = std::clamp(first_compressor >= 0 ? first_compressor : count, 0,
                                  std::numeric_limits<int>::max() - 1000);
  // The host reads -1000 - n as "insert a new instance at chain position n".
  return api.TrackFX_AddByName(track, "ReaEQ (Cockos)", false, -1000 - position);
}

}  // namespace tallywick
