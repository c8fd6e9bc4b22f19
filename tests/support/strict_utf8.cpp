/*
 * Walks the text one sequence at a time, taking the length from the lead byte and six bits from
 * each continuation byte.
 */
#include "support/strict_utf8.h"

#include <cstddef>
#include <cstdint>

namespace tallywick::test {

bool decodes_strictly(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead >> 5) == 0x6) {
      length = 2;
      code = lead & 0x1Fu;
    } else if ((lead >> 4) == 0xE) {
      length = 3;
      code = lead & 0x0Fu;
    } else if ((lead >> 3) == 0x1E) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text before its missing bytes are read.
    if (length > text.size() - at) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(text[at + i]);
      if ((next >> 6) != 0x2) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Indexed by sequence length: C0 80 decodes to 0 in two bytes, below 0x80, so it is refused.
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace tallywick::test
