#pragma once

// Meter quantisation: a linear peak (1.0 is 0 dBFS) or a gain reduction in dB becomes a small bit
// mask, one bit per fixed decibel threshold the level has reached. A level counts as reaching a
// threshold within 1e-9 dB, so an exact threshold level lights its bit.

#include <array>
#include <cstdint>

namespace tallywick::vu_meter {

inline constexpr std::array<double, 5> kChannelThresholdDb{-60, -30, -18, -12, -6};
inline constexpr std::array<double, 8> kPreampThresholdDb{-60, -30, -18, -12, -9, -6, -3, 0};
inline constexpr std::array<double, 6> kReductionThresholdDb{30, 18, 10, 6, 4, 2};
inline constexpr std::array<double, 23> kMainThresholdDb{-57, -54, -51, -48, -45, -42, -39, -36,
                                                         -33, -30, -27, -24, -21, -18, -15, -12,
                                                         -10, -8,  -6,  -4,  -3,  -2,  -1};

// 20 log10(peak); minus infinity for zero, negative or non-finite peaks.
double peak_db(double peak);

// Bits 1...5 for the channel thresholds, bit 6 for 0 dB; bit 0 stays clear and bit 7 is the
// poller's compressor bit.
std::uint8_t channel_strip_mask(double peak);
// Bits 0...22 for the main thresholds, bit 23 for 0 dB.
std::uint32_t main_meter_mask(double peak);
// Bits 0...7 for the preamp thresholds.
std::uint8_t preamp_meter_mask(double peak);
// 0 for no reduction (1e-9 dB or less, or not finite); otherwise bit 7 plus bits 1...6 for
// reductions of at least 30, 18, 10, 6, 4, 2 dB.
std::uint8_t dynamics_meter_mask(double reduction_db);

}  // namespace tallywick::vu_meter
