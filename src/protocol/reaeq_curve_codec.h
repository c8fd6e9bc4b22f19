#pragma once

// The ReaEQ curve block: the aggregate curve and each band's own curve as 16-bit big-endian
// pixel coordinates, so the console draws an EQ without doing any EQ math. It travels Base64
// encoded inside the FX chain value of a snapshot.
//
// Layout: "TWEQ", version 1, 0, then 256 (points), 784 (width), 264 (height), 132 (y of 0 dB),
// the band curve count n (one byte), 0; the aggregate x and y coordinates (256 each); then per
// band with a valid curve, in band order, its position (one byte) and its 256 y coordinates.
// 1040 + 513 × n bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/mixer_state.h"

namespace tallywick {

inline constexpr std::string_view kReaEqResponseFormat = "tweq-u16be-base64-v1";
inline constexpr std::size_t kReaEqCurveHeaderBytes = 1040;
inline constexpr std::size_t kReaEqBandCurveBytes = 513;

// Appends the high byte, then the low byte.
void append_u16be(std::vector<std::uint8_t>& bytes, std::uint16_t value);

// The block of a complete ReaEQ with a valid curve; empty otherwise, and also when more than
// six bands carry a curve or a band with a curve sits at a position one byte cannot hold.
std::vector<std::uint8_t> encode_reaeq_curve_block(const FxState& fx);

}  // namespace tallywick
