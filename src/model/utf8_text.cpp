#include "model/utf8_text.h"

#include <cstring>

namespace tallywick {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// How many bytes from `text[at]` on form one well-formed character. 0 when the bytes there form
// no character; then `part` receives the length of the maximal ill-formed part to replace (at
// least 1) and `incomplete` whether that part is a character's valid start that the text's end
// cut off.
std::size_t character_length(std::string_view text, std::size_t at, std::size_t& part,
                             bool& incomplete) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  incomplete = false;
  part = 1;
  if (lead < 0x80u) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80u;   // the bounds of the second byte, which rule out overlong forms,
  unsigned char high = 0xBFu;  // surrogates and code points past U+10FFFF
  if (lead >= 0xC2u && lead <= 0xDFu) {
    length = 2;
  } else if (lead >= 0xE0u && lead <= 0xEFu) {
    length = 3;
    if (lead == 0xE0u) low = 0xA0u;
    if (lead == 0xEDu) high = 0x9Fu;
  } else if (lead >= 0xF0u && lead <= 0xF4u) {
    length = 4;
    if (lead == 0xF0u) low = 0x90u;
    if (lead == 0xF4u) high = 0x8Fu;
  } else {
    return 0;  // a continuation byte without a lead, C0, C1 or F5 to FF
  }
  const std::size_t available = text.size() - at;
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= available) {
      part = i;
      incomplete = true;
      return 0;
    }
    const unsigned char next = byte(i);
    const bool fits = i == 1 ? next >= low && next <= high : is_continuation(next);
    if (!fits) {
      part = i;
      return 0;
    }
  }
  return length;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80u) return false;
  }
  return true;
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && is_continuation(static_cast<unsigned char>(text[size]))) --size;
  return text.substr(0, size);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t part = 0;
  bool incomplete = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = character_length(text, at, part, incomplete);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void assign_valid_utf8(std::string& out, std::string_view text, bool cut_at_end) {
  if (is_ascii(text)) {
    out.assign(text);
    return;
  }
  out.clear();
  std::size_t part = 0;
  bool incomplete = false;
  std::size_t at = 0;
  while (at < text.size()) {
    // Well-formed runs are copied whole.
    std::size_t run_end = at;
    std::size_t length = 0;
    while (run_end < text.size() &&
           (length = character_length(text, run_end, part, incomplete)) != 0) {
      run_end += length;
    }
    out.append(text.substr(at, run_end - at));
    if (run_end == text.size()) break;
    if (!(incomplete && cut_at_end)) out.append(kReplacementCharacter);
    at = run_end + part;
  }
}

void assign_host_text(std::string& out, const char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) {
    out.clear();
    return;
  }
  const void* terminator = std::memchr(buffer, '\0', capacity);
  const std::size_t length =
      terminator != nullptr
          ? static_cast<std::size_t>(static_cast<const char*>(terminator) - buffer)
          : capacity;
  // A text that leaves no room for another character before the terminator was cut by the buffer.
  const bool filled = length + 1 >= capacity;
  assign_valid_utf8(out, std::string_view(buffer, length), filled);
}

std::string host_text(const char* buffer, std::size_t capacity) {
  std::string text;
  assign_host_text(text, buffer, capacity);
  return text;
}

}  // namespace tallywick
