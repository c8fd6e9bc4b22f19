#include "fx/formatted_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "host/reaper_api.h"

namespace tallywick {
namespace {

// White space as the "C" locale's isspace sees it.
bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// For a number std::from_chars read as out of range: true when its magnitude is below 1 (it
// underflowed), false when it overflowed. `number` is the text it read, without sign or "0x";
// the position of the first significant digit and the exponent decide, which is exact enough as
// every out-of-range number lies hundreds of binary orders away from 1.
bool magnitude_below_one(std::string_view number, bool hex) {
  const auto is_digit = [hex](char c) { return hex ? is_hex_digit(c) : is_decimal_digit(c); };
  const char exponent_mark = hex ? 'p' : 'e';
  std::size_t i = 0;
  while (i < number.size() && number[i] == '0') ++i;
  std::int64_t integer_digits = 0;
  while (i < number.size() && is_digit(number[i])) ++i, ++integer_digits;
  // The first significant digit's place: 0 for the ones, -1 for the first fraction digit.
  std::int64_t place = integer_digits - 1;
  if (integer_digits == 0 && i < number.size() && number[i] == '.') {
    ++i;
    std::int64_t zeros = 0;
    while (i < number.size() && number[i] == '0') ++i, ++zeros;
    place = -(zeros + 1);
  }
  while (i < number.size() && (number[i] | 0x20) != exponent_mark) ++i;
  std::int64_t exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    // Host texts are short, so clamping cannot change the sign of the sum below.
    constexpr std::int64_t kClamp = std::int64_t{1} << 40;
    for (; i < number.size() && is_decimal_digit(number[i]); ++i) {
      exponent = std::min(kClamp, exponent * 10 + (number[i] - '0'));
    }
    if (negative) exponent = -exponent;
  }
  // A hexadecimal digit's place counts four binary places; the exponent is binary there.
  return (hex ? 4 * place : place) + exponent < 0;
}

}  // namespace

std::size_t leading_number(std::string_view text, double& value) {
  std::size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // std::from_chars would take a second minus sign; strtod takes none.
  if (i == text.size() || text[i] == '+' || text[i] == '-') return 0;

  const char* const end = text.data() + text.size();
  const char* first = text.data() + i;
  auto format = std::chars_format::general;
  // "0x" counts only before a hexadecimal digit (or a point and one); otherwise the "0" alone
  // is the number.
  if (end - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
      (is_hex_digit(first[2]) || (first[2] == '.' && end - first > 3 && is_hex_digit(first[3])))) {
    first += 2;
    format = std::chars_format::hex;
  }
  double parsed = 0.0;
  const std::from_chars_result result = std::from_chars(first, end, parsed, format);
  if (result.ec == std::errc::invalid_argument) return 0;
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view number(first, static_cast<std::size_t>(result.ptr - first));
    parsed = magnitude_below_one(number, format == std::chars_format::hex)
                 ? 0.0
                 : std::numeric_limits<double>::infinity();
  }
  value = negative ? -parsed : parsed;
  return static_cast<std::size_t>(result.ptr - text.data());
}

double formatted_number(const char* text, double fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  double value = 0.0;
  return leading_number(text, value) != 0 ? value : fallback;
}

bool formatted_number_at(const ReaperApi& api, MediaTrack* track, int fx, int param,
                         double normalized, double& value) {
  if (api.TrackFX_FormatParamValueNormalized == nullptr) return false;
  // A not-a-number position is not a place on the parameter's range; 0 is.
  const double x = std::isnan(normalized) ? 0.0 : std::fmin(std::fmax(normalized, 0.0), 1.0);
  char buffer[kFxTextBufferSize + 1] = {};
  if (!api.TrackFX_FormatParamValueNormalized(track, fx, param, x, buffer, kFxTextBufferSize)) {
    return false;
  }
  if (std::strcmp(buffer, "-inf") == 0) {
    value = -120.0;
    return true;
  }
  return leading_number(buffer, value) != 0;
}

}  // namespace tallywick
