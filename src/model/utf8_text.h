#pragma once

// Texts from the host on their way into the mixer model. The host hands over bytes: a name cut
// by the buffer it was written into can end inside a character, and a project file, a plug-in or
// an older host can hold bytes that are no UTF-8 at all. Every text that reaches the model goes
// through host_text (or assign_valid_utf8), so whatever goes out on the wire is valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace tallywick {

// U+FFFD, written in place of each invalid sequence.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The longest prefix of `text` of at most `size` bytes that does not end inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t size);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `out` becomes `text` with every ill-formed sequence replaced by one U+FFFD for each maximal
// part of a sequence (the Unicode standard's practice); a character that `text` ends inside
// is dropped when `cut_at_end` says the text was cut there. `out` keeps its storage.
void assign_valid_utf8(std::string& out, std::string_view text, bool cut_at_end = false);

// A text the host wrote into `buffer` of `capacity` bytes: up to its terminator, or the whole
// buffer when it has none (never read past it). When the text fills the buffer, the host cut it
// there and a character it ends inside is dropped; any other ill-formed bytes become U+FFFD.
void assign_host_text(std::string& out, const char* buffer, std::size_t capacity);
std::string host_text(const char* buffer, std::size_t capacity);

}  // namespace tallywick
