/*
 * Checks the Base64 encoder against short known pairs and one long input. The pairs cover the
 * three padding forms and the symbols "+" and "/"; the long input checks the exact length, the
 * alphabet and that groups do not depend on each other.
 */
#include "json/base64.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {
namespace {

// Copying by iterators keeps zero bytes, and a negative char such as '\xFF' becomes 255.
std::string encode_text(std::string_view text) {
  std::vector<unsigned char> bytes(text.begin(), text.end());
  return encode_base64(bytes);
}

struct Vector {
  std::string input;
  std::string encoded;
};

class Base64Vectors : public testing::TestWithParam<Vector> {};

TEST_P(Base64Vectors, EncodeLikeTheRfc) {
  EXPECT_EQ(encode_text(GetParam().input), GetParam().encoded);
}

// The zero bytes need an explicit length, since a plain literal would end at the first one. FB FF
// splits into 62, 63 and 60, which gives "+/8=".
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         testing::Values(Vector{"", ""}, Vector{"f", "Zg=="}, Vector{"fo", "Zm8="},
                                         Vector{"foo", "Zm9v"}, Vector{"foob", "Zm9vYg=="},
                                         Vector{"fooba", "Zm9vYmE="}, Vector{"foobar", "Zm9vYmFy"},
                                         Vector{"\xFF", "/w=="}, Vector{"\xFB\xFF", "+/8="},
                                         Vector{std::string("\0\0\0", 3), "AAAA"},
                                         Vector{"\xFF\xFF\xFF", "////"}));

TEST(Base64, LongInputIsOneLineOfExactLength) {
  std::vector<unsigned char> bytes(100'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  const std::string encoded = encode_base64(bytes);
  ASSERT_EQ(encoded.size(), 133'336u);
  // 100,000 = 3 × 33,333 + 1: the last group holds one byte and ends in two "=".
  EXPECT_EQ(
      encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
      133'334u);
  EXPECT_EQ(encoded.substr(133'332), encode_base64(std::span(bytes).last(1)));
  // Every group encodes independently, so a middle slice matches encoding that slice alone.
  const std::vector<unsigned char> slice(bytes.begin() + 300, bytes.begin() + 306);
  // Byte 300 starts group 100, hence character 400, and 6 bytes make 8 characters.
  EXPECT_EQ(encoded.substr(400, 8), encode_base64(slice));
}

}  // namespace
}  // namespace tallywick
