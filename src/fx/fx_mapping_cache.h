#pragma once

// The track poller's cache of sampled FX parameter display curves and resolved ReaEQ band
// addresses. Main thread only; cleared at every FX poll cycle, when the host table is set and
// when the host's project changes.

#include <cstdint>
#include <vector>

namespace tallywick {

struct FxMappingCache {
  struct NumericSample {
    double normalized = 0.0;
    double value = 0.0;
  };

  struct NumericMap {
    std::int32_t track_index = -2;
    std::int32_t fx_index = -1;
    std::int32_t param_index = -1;
    bool increasing = true;
    std::vector<NumericSample> samples;
  };

  struct ReaEqMap {
    std::int32_t track_index = -2;
    std::int32_t fx_index = -1;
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
};

}  // namespace tallywick
