/*
 * Turns console text into integers and values into short display text, one independent function
 * per format, rounding to the digits shown.
 */
#include "sim/console_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tallywick::sim {

std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the end check rejects "12x";
  // empty text and values beyond int fail through ec.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format_db(double gain) {
  // The negated test sends NaN here too, along with zero and negative gains.
  if (!(gain > 0.0)) return "-inf dB";
  char text[32];
  const auto result =
      std::to_chars(text, text + sizeof text, 20.0 * std::log10(gain), std::chars_format::fixed, 1);
  return std::string(text, result.ptr) + " dB";
}

std::string format_pan(double pan) {
  // The session may hold any double, NaN included; show it as centre.
  const double bounded = std::isnan(pan) ? 0.0 : std::clamp(pan, -1.0, 1.0);
  const long percent = std::lround(bounded * 100.0);
  // Tested after rounding, so -0.004 gives "C" and not "L0", while -0.3 gives "L30".
  if (percent == 0) return "C";
  std::string text(1, percent < 0 ? 'L' : 'R');
  text += std::to_string(percent < 0 ? -percent : percent);
  return text;
}

std::string seconds_text(double seconds) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
  return std::string(text, result.ptr) + " s";
}

std::string pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace tallywick::sim
