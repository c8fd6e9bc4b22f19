#pragma once

// How the running host's command line reads numbers and shows values.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallywick::sim {

// A whole decimal number, all of `text`.
std::optional<int> parse_int(std::string_view text);
// A linear gain as "-3.5 dB" ("-inf dB" for silence).
std::string format_db(double gain);
// A pan as "C", "L30" or "R100".
std::string format_pan(double pan);
// Seconds as "12.50 s".
std::string seconds_text(double seconds);
// `text` filled with blanks to `width`.
std::string pad(std::string text, std::size_t width);

}  // namespace tallywick::sim
