#pragma once

// Reading numbers out of the display texts plug-ins show for their parameters ("1000.0 Hz",
// "+3.5 dB", "-inf"). Only the leading number counts; units and other trailing text are ignored.

#include <cstddef>
#include <string_view>

#include "host/reaper_types.h"

namespace tallywick {

struct ReaperApi;

// Text buffers handed to the host's FX functions are zero-filled and announced as 64 bytes. Each
// is declared one byte longer and that byte is never offered, so a host that fills all 64
// bytes still leaves a terminated text.
inline constexpr int kFxTextBufferSize = 64;

// Reads the number at the start of `text` as strtod reads it in the "C" locale, whatever the
// process locale is (a host or a plug-in may set one with a decimal comma): white space, a sign,
// then a decimal or hexadecimal number with fraction and exponent, or the words for infinity
// and not-a-number. Out of range reads as infinity or zero of its sign. Returns the number of
// characters read and sets `value`; 0, with `value` untouched, when no number starts the text.
std::size_t leading_number(std::string_view text, double& value);

// The leading number of `text`, or `fallback` when `text` is null, empty or starts with no
// number.
double formatted_number(const char* text, double fallback);

// The number parameter `param` of FX `fx` displays at `normalized` (clamped to 0..1; "-inf"
// reads -120). False when the host cannot format the value or the text starts with no number.
bool formatted_number_at(const ReaperApi& api, MediaTrack* track, int fx, int param,
                         double normalized, double& value);

}  // namespace tallywick
