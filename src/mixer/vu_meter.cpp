/*
 * Tests a level against every entry of a threshold table and sets a bit for each one reached, so a
 * rising peak keeps its lower bits lit. Peaks go through decibels plus a small margin, while gain
 * reduction arrives in decibels and adds the margin itself.
 */
#include "mixer/vu_meter.h"

#include <cmath>
#include <limits>

namespace tallywick::vu_meter {
namespace {

constexpr double kMargin = 1e-9;

// The margin keeps a level computed exactly at a threshold from missing it by rounding.
double level_db(double peak) { return peak_db(peak) + kMargin; }

}  // namespace

double peak_db(double peak) {
  // Minus infinity stays below every threshold even with the margin added, so such peaks light
  // nothing.
  if (!std::isfinite(peak) || peak <= 0.0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(peak);
}

std::uint8_t channel_strip_mask(double peak) {
  const double db = level_db(peak);
  unsigned mask = 0;
  for (std::size_t i = 0; i < kChannelThresholdDb.size(); ++i) {
    // A peak of 0.5 is about -6.02 dB: it misses -6 and gives 0x1E.
    if (db >= kChannelThresholdDb[i]) mask |= 1u << (i + 1);
  }
  if (db >= 0.0) mask |= 0x40u;
  return static_cast<std::uint8_t>(mask);
}

std::uint32_t main_meter_mask(double peak) {
  const double db = level_db(peak);
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < kMainThresholdDb.size(); ++i) {
    if (db >= kMainThresholdDb[i]) mask |= std::uint32_t{1} << i;
  }
  if (db >= 0.0) mask |= 0x800000u;
  return mask;
}

std::uint8_t preamp_meter_mask(double peak) {
  const double db = level_db(peak);
  unsigned mask = 0;
  for (std::size_t i = 0; i < kPreampThresholdDb.size(); ++i) {
    if (db >= kPreampThresholdDb[i]) mask |= 1u << i;
  }
  return static_cast<std::uint8_t>(mask);
}

std::uint8_t dynamics_meter_mask(double reduction_db) {
  if (!std::isfinite(reduction_db) || reduction_db <= kMargin) return 0;
  unsigned mask = 0x80u;
  for (std::size_t i = 0; i < kReductionThresholdDb.size(); ++i) {
    // A reduction of 6 dB reaches 6, 4 and 2, giving 0xF0.
    if (reduction_db + kMargin >= kReductionThresholdDb[i]) mask |= 1u << (i + 1);
  }
  return static_cast<std::uint8_t>(mask);
}

}  // namespace tallywick::vu_meter
