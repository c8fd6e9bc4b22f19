/*
 * Decodes meter bit masks into a count of lit segments, and turns counts into decibels or a text
 * bar. The decoders share highest_lit and differ only in how they map a segment to its bit.
 * Segments count from 1, with 0 meaning that none is lit.
 */
#include "vu_levels.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

namespace tallywick::meters {
namespace {

// In these tables entry k - 1 belongs to segment k, so their order must follow the segments.
constexpr std::array<double, kChannelSegments> kChannelDb{-60, -30, -18, -12, -6, 0};
constexpr std::array<double, kPreampSegments> kPreampDb{-60, -30, -18, -12, -9, -6, -3, 0};
// Decibels taken away, hence positive and growing with the segment.
constexpr std::array<double, kReductionSegments> kReductionDb{2, 4, 6, 10, 18, 30};
constexpr std::array<double, kMainSegments> kMainDb{-57, -54, -51, -48, -45, -42, -39, -36,
                                                    -33, -30, -27, -24, -21, -18, -15, -12,
                                                    -10, -8,  -6,  -4,  -3,  -2,  -1,  0};

// Bit 7, clear of the level bits 1 to 6, so neither value disturbs the other.
constexpr std::uint32_t kCompressorBit = 0x80;

bool bit_set(std::uint32_t mask, int bit) { return ((mask >> bit) & 1u) != 0; }

// The highest segment k (1-based) whose bit, bit_of(k), is set; 0 when none is.
template <typename BitOf>
int highest_lit(std::uint32_t mask, int segments, BitOf bit_of) {
  // Searching from the top means the highest set bit decides, even if bits below it are missing.
  for (int segment = segments; segment >= 1; --segment) {
    if (bit_set(mask, bit_of(segment))) return segment;
  }
  return 0;
}

double segment_db(std::span<const double> table, int segment) {
  // Segment 0 lands here as well, so an unlit meter reads as minus infinity, in the reduction
  // table too.
  if (segment < 1 || static_cast<std::size_t>(segment) > table.size()) {
    return -std::numeric_limits<double>::infinity();
  }
  return table[static_cast<std::size_t>(segment) - 1];
}

}  // namespace

ChannelLevel decode_channel_mask(std::uint32_t mask) {
  // Segment k is bit k and bit 0 is ignored: 0x8E has bits 1, 2, 3 and 7, giving 3 segments with
  // the compressor active.
  return {highest_lit(mask, kChannelSegments, [](int segment) { return segment; }),
          (mask & kCompressorBit) != 0};
}

int decode_preamp_mask(std::uint32_t mask) {
  // Starts at bit 0, unlike the channel mask: 0x07 gives 3 segments.
  return highest_lit(mask, kPreampSegments, [](int segment) { return segment - 1; });
}

// With 0x70, bits 4, 5 and 6 are set; the deepest is bit 4, so the result is 7 - 4 = 3 segments,
// or 6 dB.
ReductionLevel decode_dynamics_mask(std::uint32_t mask) {
  // Bit 1 is the deepest reduction (30 dB) and bit 6 the shallowest (2 dB).
  return {highest_lit(mask, kReductionSegments, [](int segment) { return 7 - segment; }),
          (mask & kCompressorBit) != 0};
}

int decode_main_mask(std::uint32_t mask) {
  return highest_lit(mask, kMainSegments, [](int segment) { return segment - 1; });
}

double channel_segment_db(int segment) { return segment_db(kChannelDb, segment); }
double preamp_segment_db(int segment) { return segment_db(kPreampDb, segment); }
double reduction_segment_db(int segment) { return segment_db(kReductionDb, segment); }
double main_segment_db(int segment) { return segment_db(kMainDb, segment); }

std::string meter_bar(int lit, int total) {
  if (total <= 0) return {};
  // Keeps both lengths from going negative: 9 of 6 fills the bar, and -1 leaves it empty.
  const int on = std::clamp(lit, 0, total);
  std::string bar(static_cast<std::size_t>(on), '#');
  bar.append(static_cast<std::size_t>(total - on), '.');
  return bar;
}

}  // namespace tallywick::meters
