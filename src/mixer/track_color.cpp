#include "mixer/track_color.h"

#include "host/reaper_api.h"

namespace tallywick {

std::uint32_t track_color_rgb(const ReaperApi& api, std::int32_t native_color) {
  if (native_color == 0 || api.ColorFromNative == nullptr) return 0;
  int r = 0;
  int g = 0;
  int b = 0;
  api.ColorFromNative(native_color, &r, &g, &b);
  // A host that reports a channel outside 0…255 must not spill into its neighbours.
  return ((static_cast<std::uint32_t>(r) & 0xFFu) << 16) |
         ((static_cast<std::uint32_t>(g) & 0xFFu) << 8) | (static_cast<std::uint32_t>(b) & 0xFFu);
}

}  // namespace tallywick
