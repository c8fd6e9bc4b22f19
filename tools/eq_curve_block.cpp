/*
 * Turns a binary curve block, or its Base64 text, into vectors of coordinates. The header is read
 * first and its counts must account for the exact length of the input; only then are the curves
 * read in one forward pass, so the reader itself needs no bounds checks.
 */
#include "eq_curve_block.h"

#include <cstddef>

#include "base64_decode.h"

namespace tallywick {
namespace {

constexpr std::string_view kMagic = "TWEQ";
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 16;

// Reads big-endian fields front to back; the caller has checked the length beforehand.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(bytes_[at_++]); }
  std::uint16_t u16() {
    // The high byte needs its own statement, because the operands of | may be evaluated in either
    // order. Bytes 0x01 0x2C give 300.
    const auto high = static_cast<std::uint16_t>(u8());
    return static_cast<std::uint16_t>((high << 8) | u8());
  }
  std::vector<std::uint16_t> u16s(std::size_t count) {
    std::vector<std::uint16_t> values(count);
    for (std::uint16_t& value : values) value = u16();
    return values;
  }
  void skip(std::size_t count) { at_ += count; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<EqCurveBlock> decode_eq_curve_block(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes || bytes.substr(0, kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  ByteReader reader(bytes);
  reader.skip(kMagic.size());
  if (reader.u8() != kVersion) return std::nullopt;
  reader.skip(1);
  const std::size_t points = reader.u16();
  EqCurveBlock block;
  block.width = reader.u16();
  block.height = reader.u16();
  block.zero_db_y = reader.u16();
  const std::size_t band_count = reader.u8();
  reader.skip(1);
  const std::size_t curve_bytes = 2 * points;
  // Must precede the curve reads, which trust these counts. With 2 points and 1 band, curve_bytes
  // is 4 and the block must have 16 + 8 + 5 = 29 bytes.
  if (points == 0 ||
      bytes.size() != kHeaderBytes + 2 * curve_bytes + band_count * (1 + curve_bytes)) {
    return std::nullopt;
  }
  block.x = reader.u16s(points);
  block.y = reader.u16s(points);
  block.bands.reserve(band_count);
  for (std::size_t band = 0; band < band_count; ++band) {
    // The slot is passed on as it is, without a range check; users that index by it must limit it.
    const std::uint8_t slot = reader.u8();
    block.bands.push_back({slot, reader.u16s(points)});
  }
  return block;
}

std::optional<EqCurveBlock> decode_eq_curve_base64(std::string_view text) {
  const auto bytes = decode_base64(text);
  if (!bytes) return std::nullopt;
  return decode_eq_curve_block(*bytes);
}

}  // namespace tallywick
