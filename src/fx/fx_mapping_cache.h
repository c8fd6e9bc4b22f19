#pragma once

// The track poller's cache of sampled FX parameter display curves and resolved ReaEQ band
// addresses. Main thread only; cleared at every FX poll cycle, when the host table is set and
// when the host's project changes. A failed sampling is never cached; a ReaEQ lookup that found
// nothing is, until the next clear.
//
// Entries belong to the FX, not to its position: they are keyed by the track's handle and the
// FX's GUID (its address only where the host has no GUIDs), so an FX moved, inserted or deleted
// between two clears never finds another FX's entry at its address.

#include <cstdint>
#include <vector>

#include "host/reaper_types.h"

namespace tallywick {

struct ReaperApi;

// At most this many parameters of one FX are read or scanned.
inline constexpr int kMaxFxParams = 128;

struct FxMappingCache {
  struct NumericSample {
    double normalized = 0.0;
    double value = 0.0;
  };

  // Whose entry it is.
  struct FxKey {
    MediaTrack* track = nullptr;
    std::int32_t fx_index = -1;  // the address it was read at
    bool has_guid = false;
    Guid guid{};

    bool names(const FxKey& other) const;
  };

  struct NumericMap {
    FxKey fx;
    std::int32_t param_index = -1;
    bool increasing = true;
    std::vector<NumericSample> samples;
  };

  struct ReaEqMap {
    FxKey fx;
    std::int32_t band_type = -1;
    std::int32_t band_slot = -1;
    std::int32_t param_type = -1;
    std::int32_t param_index = -1;
    std::int32_t api_band_index = -1;
  };

  std::vector<NumericMap> numeric_maps;
  std::vector<ReaEqMap> reaeq_maps;

  void clear() {
    numeric_maps.clear();
    reaeq_maps.clear();
  }

  // The parameter's display curve, sampled at 33 evenly spaced normalized values on first use;
  // null when fewer than two samples could be read. The pointer is valid until the next lookup.
  const NumericMap* numeric_map(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                                std::int32_t param);

  // The normalized value (0..1) whose display shows about `target`: the sample pair that
  // brackets it, refined by five bisection steps. `fallback`, unclamped, when the parameter
  // cannot be sampled.
  double normalized_for_formatted_number(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                                         std::int32_t param, double target, double fallback);

  // The normalized value for a decibel control value (0..280, c / 2 - 120 dB; 0 and below is
  // -120 dB); c / 280 when the parameter cannot be sampled.
  double normalized_for_db_control(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                                   std::int32_t param, std::int32_t db_control_value);

  // The ReaEQ parameter and host band index of band slot `band_slot` (0..5) with host band type
  // `band_type`, for parameter type `param_type` (0 frequency, 1 gain, 2 bandwidth, -1 any).
  // Never fails: a miss has -1 in both results and is remembered.
  const ReaEqMap& reaeq_map(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                            std::int32_t band_type, std::int32_t band_slot,
                            std::int32_t param_type);
  // The found parameter's index; -1 when there is none.
  std::int32_t reaeq_param_index(const ReaperApi& api, MediaTrack* track, std::int32_t fx,
                                 std::int32_t band_type, std::int32_t band_slot,
                                 std::int32_t param_type);
};

}  // namespace tallywick
