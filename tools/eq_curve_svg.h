#pragma once

// An SVG picture of a decoded EQ curve block: a decibel grid (±18 dB), a logarithmic
// frequency axis labelled 20 Hz … 20 kHz, the aggregate curve and each band's own curve, with a
// legend. The curves are the block's own pixel coordinates, drawn unchanged.

#include <array>
#include <string>
#include <string_view>

#include "eq_curve_block.h"

namespace tallywick {

inline constexpr std::size_t kEqBandSlots = 6;

// `band_labels[slot]` names a band curve in the legend ("band N" when empty); `title` heads the
// picture. Both are plain text and escaped here.
std::string render_eq_curve_svg(const EqCurveBlock& block, std::string_view title,
                                const std::array<std::string, kEqBandSlots>& band_labels);

}  // namespace tallywick
