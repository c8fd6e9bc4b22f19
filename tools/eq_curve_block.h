#pragma once

// Reading the "TWEQ" curve block that a snapshot carries (Base64, format
// "tweq-u16be-base64-v1") for a ReaEQ: the aggregate EQ curve and each band's own curve, in the
// pixel coordinates of the server's drawing area. The console draws these points as they are;
// it never recomputes the EQ.
//
// Layout (integers unsigned 16-bit big-endian): "TWEQ", version 1, reserved byte, points,
// width, height, y of the 0 dB line, band curve count n (one byte), reserved byte; the
// aggregate x coordinates, then its y coordinates (points each); then n records of one byte
// (the band's slot) and points y coordinates. The band curves share the aggregate x.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tallywick {

struct EqBandCurve {
  std::uint8_t slot = 0;
  std::vector<std::uint16_t> y;
};

struct EqCurveBlock {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t zero_db_y = 0;
  std::vector<std::uint16_t> x;  // points entries
  std::vector<std::uint16_t> y;  // points entries
  std::vector<EqBandCurve> bands;
};

inline constexpr std::string_view kEqCurveFormat = "tweq-u16be-base64-v1";

// Nothing unless the bytes are exactly one version-1 block: magic, at least one point, and a
// length that matches the header's point and band counts.
std::optional<EqCurveBlock> decode_eq_curve_block(std::string_view bytes);

// The block from its Base64 text, as the "reaeq_response_base64" member carries it.
std::optional<EqCurveBlock> decode_eq_curve_base64(std::string_view text);

}  // namespace tallywick
