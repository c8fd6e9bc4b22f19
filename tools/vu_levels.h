#pragma once

// Meter masks of a "vu_update" turned into segment counts a console can draw. Every mask is a
// thermometer: a bit per threshold the level reached. A meter's level is its highest lit
// segment, so a mask with a gap still shows the loudest threshold it reports.

#include <cstdint>
#include <string>

namespace tallywick::meters {

inline constexpr int kChannelSegments = 6;    // -60, -30, -18, -12, -6, 0 dB (bits 1..6)
inline constexpr int kPreampSegments = 8;     // -60, -30, -18, -12, -9, -6, -3, 0 dB (bits 0..7)
inline constexpr int kReductionSegments = 6;  // 2, 4, 6, 10, 18, 30 dB (bits 6 down to 1)
inline constexpr int kMainSegments = 24;      // -57 … -1 dB in 23 steps, then 0 dB (bits 0..23)

struct ChannelLevel {
  int segments = 0;
  bool compressor_active = false;  // bit 7: the track's compressor is reducing gain
};

struct ReductionLevel {
  int segments = 0;
  bool active = false;  // bit 7: any reduction at all, even below the first segment
};

ChannelLevel decode_channel_mask(std::uint32_t mask);
int decode_preamp_mask(std::uint32_t mask);
ReductionLevel decode_dynamics_mask(std::uint32_t mask);
int decode_main_mask(std::uint32_t mask);

// The threshold in dB that segment `segment` (1-based) of each meter stands for; the value for
// 0 or an out-of-range segment is minus infinity.
double channel_segment_db(int segment);
double preamp_segment_db(int segment);
double reduction_segment_db(int segment);
double main_segment_db(int segment);

// A bar of `total` characters: `lit` of them '#', the rest '.'. `lit` is clamped to 0..total.
std::string meter_bar(int lit, int total);

}  // namespace tallywick::meters
