/*
 * Turns each three bytes into four Base64 characters. The string form sizes its result first, then
 * lets the buffer form write into it; that form adds no terminating null.
 */
#include "json/base64.h"

namespace tallywick {

std::string encode_base64(std::span<const unsigned char> bytes) {
  std::string out;
  out.resize(base64_encoded_size(bytes.size()));
  encode_base64_to(bytes, out.data());
  return out;
}

void encode_base64_to(std::span<const unsigned char> bytes, char* write) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    write[0] = kAlphabet[b0 >> 2];
    write[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    write[2] = kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    write[3] = kAlphabet[b2 & 0x3F];
    write += 4;
  }
  // One or two bytes are left, and absent bits count as zero: the single byte 0xFF gives indices
  // 63 and 48, so "/w==".
  if (const std::size_t rest = size - i; rest > 0) {
    const unsigned b0 = bytes[i];
    const unsigned b1 = rest > 1 ? bytes[i + 1] : 0;
    write[0] = kAlphabet[b0 >> 2];
    write[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    write[2] = rest > 1 ? kAlphabet[(b1 & 0x0F) << 2] : '=';
    write[3] = '=';
  }
}

}  // namespace tallywick
