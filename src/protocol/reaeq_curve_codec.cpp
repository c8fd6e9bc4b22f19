/*
 * Packs a ReaEQ's response curves into one byte block, or gives an empty vector before any byte is
 * written. The encoder counts the valid band curves first, because that count sizes the buffer and
 * stands ahead of the curves it describes. All 16-bit numbers pass through append_u16be, so the
 * byte order is decided in one place.
 */
#include "protocol/reaeq_curve_codec.h"

#include <algorithm>

namespace tallywick {
namespace {

constexpr std::uint8_t kBlockVersion = 1;
constexpr std::uint16_t kPointCount = static_cast<std::uint16_t>(kResponsePointCount);
static_assert(kPointCount == kResponsePointCount, "the block's point count is 16 bits");
constexpr std::uint16_t kAreaWidth = 784;
constexpr std::uint16_t kAreaHeight = 264;
constexpr std::uint16_t kZeroDbY = 132;
constexpr std::size_t kMaxBandPosition = 255;

void append_curve(std::vector<std::uint8_t>& bytes, const ResponseCurve& curve) {
  for (const std::uint16_t value : curve) {
    append_u16be(bytes, value);
  }
}

}  // namespace

void append_u16be(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::vector<std::uint8_t> encode_reaeq_curve_block(const FxState& fx) {
  const std::vector<ReaEqBandState>& bands = fx.reaeq_bands;
  const auto has_curve = [](const ReaEqBandState& band) { return band.curve_valid; };
  const auto curve_count = static_cast<std::size_t>(std::ranges::count_if(bands, has_curve));
  if (!fx.is_reaeq || !fx.reaeq_response_valid || curve_count > kReaEqBandCount) {
    return {};
  }
  // The count check does not cover this case: a lone curve at position 256 would pass it, yet its
  // position would wrap to 0 in the one-byte field.
  for (std::size_t k = kMaxBandPosition + 1; k < bands.size(); ++k) {
    if (bands[k].curve_valid) {
      return {};
    }
  }
  std::vector<std::uint8_t> bytes;
  // 1040 is 16 bytes of fixed fields plus 2 × 256 × 2 for the aggregate curves, and 513 is 1 + 2 ×
  // 256. Two bands make 2066 bytes.
  bytes.reserve(kReaEqCurveHeaderBytes + kReaEqBandCurveBytes * curve_count);
  bytes.insert(bytes.end(), {'T', 'W', 'E', 'Q', kBlockVersion, 0});
  append_u16be(bytes, kPointCount);
  append_u16be(bytes, kAreaWidth);
  append_u16be(bytes, kAreaHeight);
  append_u16be(bytes, kZeroDbY);
  bytes.push_back(static_cast<std::uint8_t>(curve_count));
  bytes.push_back(0);
  append_curve(bytes, fx.response_x);
  append_curve(bytes, fx.response_y);
  for (std::size_t k = 0; k < bands.size(); ++k) {
    if (bands[k].curve_valid) {
      bytes.push_back(static_cast<std::uint8_t>(k));
      append_curve(bytes, bands[k].curve_y);
    }
  }
  return bytes;
}

}  // namespace tallywick
