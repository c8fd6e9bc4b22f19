#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace tallywick {

// Standard Base64 (RFC 4648 section 4) with "=" padding and no line breaks.
std::string encode_base64(std::span<const unsigned char> bytes);

// The length of the Base64 text of `byte_count` bytes.
constexpr std::size_t base64_encoded_size(std::size_t byte_count) {
  return (byte_count + 2) / 3 * 4;
}
// Writes the Base64 text of `bytes` to `out`, which has room for base64_encoded_size bytes.
void encode_base64_to(std::span<const unsigned char> bytes, char* out);

}  // namespace tallywick
