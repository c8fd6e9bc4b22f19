#pragma once

// Memoized EQ curves, one entry per (track, FX index) that ever held a complete ReaEQ. An FX
// poll cycle can run every 100 ms; the curves cost 256 biquad evaluations per band and per
// enabled band, so they are recomputed only when a band or the sample rate changes. Entries are
// never removed: an entry of a removed track is simply never matched again, and reuse needs
// identical bands, so it never returns a stale curve. Main thread only, no locking.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fx/reaeq_math.h"
#include "model/mixer_state.h"

struct MediaTrack;

namespace tallywick {

// The grid every ReaEQ curve is drawn on.
inline constexpr double kReaEqResponseLowestHz = 20.0;
inline constexpr double kReaEqResponseHighestHz = 20000.0;

struct ResponseCacheEntry {
  const MediaTrack* track = nullptr;
  std::int32_t fx_index = 0;
  double sample_rate_hz = 0.0;
  std::vector<reaeq::ResponseBand> bands;
  bool computed = false;
  bool response_valid = false;
  ResponseCurve response_x{};
  ResponseCurve response_y{};
  std::array<bool, kReaEqBandCount> band_curve_valid{};
  std::array<ResponseCurve, kReaEqBandCount> band_curve_y{};
};

class ReaEqResponseCache {
 public:
  // The entry of (track, fx_index) holding the aggregate curve of `bands` and one curve per
  // enabled band among the first six, at `sample_rate_hz` on the 20 Hz .. 20 kHz grid. Computes
  // only when the entry is new or its sample rate or bands differ (exact comparison). The
  // reference is valid until the next call.
  const ResponseCacheEntry& curves(const MediaTrack* track, std::int32_t fx_index,
                                   double sample_rate_hz,
                                   std::span<const reaeq::ResponseBand> bands);

  // How many times curves were computed rather than reused, for the poller's tests and benches.
  std::uint64_t computations() const { return computations_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<ResponseCacheEntry> entries_;
  std::uint64_t computations_ = 0;
};

// The math's view of the polled bands, one per band in order.
std::vector<reaeq::ResponseBand> response_bands(std::span<const ReaEqBandState> bands);

// Copies the entry's aggregate curve into the FX and each band's own curve into the first six
// of its bands.
void copy_response_curves(const ResponseCacheEntry& entry, FxState& fx);

}  // namespace tallywick
