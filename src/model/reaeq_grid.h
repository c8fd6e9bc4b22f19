#pragma once

// ReaEQ as the console shows it: six band slots and response curves of 256 points. The EQ math,
// the band reading, the response cache and the curve block all size themselves from these.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tallywick {

// Band slots of a ReaEQ (0..5), and so at most this many band curves.
inline constexpr std::size_t kReaEqBandCount = 6;
// Points of every EQ response curve (aggregate and per band).
inline constexpr std::size_t kResponsePointCount = 256;
using ResponseCurve = std::array<std::uint16_t, kResponsePointCount>;

}  // namespace tallywick
