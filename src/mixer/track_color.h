#pragma once

// Track and send colours as the console shows them.

#include <cstdint>

namespace tallywick {

struct ReaperApi;

// Native colour from GetTrackColor to 0xRRGGBB; 0 when the colour is 0 or the host lacks
// ColorFromNative. Each channel the host reports is kept to its low 8 bits.
std::uint32_t track_color_rgb(const ReaperApi& api, std::int32_t native_color);

}  // namespace tallywick
