/*
 * Decodes padded Base64 four characters at a time, using a lookup table built at compile time. One
 * bad group fails the whole text, so no partial output is returned.
 */
#include "base64_decode.h"

#include <array>
#include <cstdint>

namespace tallywick {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  // Marks a byte outside the alphabet; zero would not do, since 'A' decodes to 0.
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    // Only the last group may be padded; an '=' in an earlier group reaches the table and is
    // rejected.
    const std::size_t padding = last ? (text[group + 3] == '=') + (text[group + 2] == '=') : 0;
    if (padding == 1 && text[group + 2] == '=') return std::nullopt;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[group + i];
      std::int8_t value = 0;
      if (i >= 4 - padding) {
        if (c != '=') return std::nullopt;
      } else {
        value = kDecode[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
      }
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
    }
    // For "TQ==", 19 and 16 give bits 5046272, whose top byte is 77, 'M'; the two padded bytes are
    // skipped.
    bytes.push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (padding < 2) bytes.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<char>(bits & 0xFF));
  }
  return bytes;
}

}  // namespace tallywick
