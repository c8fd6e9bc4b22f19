#include "json/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tallywick {

namespace {

// Bytes that end a run of string bytes copied unchanged.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Room the writer opens behind the text when the string has less spare capacity.
constexpr std::size_t kMinimumRoom = 256;

}  // namespace

// The writer works through a raw cursor into spare room at the end of `out`, so each token costs
// one capacity check instead of one per byte; the string is cut to the written length at the end.
JsonStreamWriter::JsonStreamWriter(std::string& out) : out_(out) {
  const std::size_t used = out_.size();
  out_.resize(std::max(out_.capacity(), used + kMinimumRoom));
  cursor_ = out_.data() + used;
  end_ = out_.data() + out_.size();
}

JsonStreamWriter::~JsonStreamWriter() { out_.resize(size()); }

std::size_t JsonStreamWriter::size() const {
  return static_cast<std::size_t>(cursor_ - out_.data());
}

void JsonStreamWriter::grow(std::size_t bytes) {
  const std::size_t used = size();
  out_.resize(std::max(out_.size() * 2, used + bytes));
  cursor_ = out_.data() + used;
  end_ = out_.data() + out_.size();
}

void JsonStreamWriter::write_raw(const char* text, std::size_t size) {
  reserve(size);
  std::memcpy(cursor_, text, size);
  cursor_ += size;
}

void JsonStreamWriter::begin_object() {
  separate();
  write_char('{');
  first_ = true;
}

void JsonStreamWriter::end_object() {
  write_char('}');
  first_ = false;
}

void JsonStreamWriter::begin_array() {
  separate();
  write_char('[');
  first_ = true;
}

void JsonStreamWriter::end_array() {
  write_char(']');
  first_ = false;
}

void JsonStreamWriter::key(std::string_view name) {
  separate();
  write_escaped(name);
  write_char(':');
  first_ = true;
}

void JsonStreamWriter::null() {
  separate();
  write_raw("null", 4);
}

void JsonStreamWriter::boolean(bool value) {
  separate();
  if (value) {
    write_raw("true", 4);
  } else {
    write_raw("false", 5);
  }
}

void JsonStreamWriter::integer(std::int64_t value) {
  separate();
  reserve(24);
  cursor_ = std::to_chars(cursor_, end_, value).ptr;
}

void JsonStreamWriter::unsigned_integer(std::uint64_t value) {
  separate();
  reserve(24);
  cursor_ = std::to_chars(cursor_, end_, value).ptr;
}

void JsonStreamWriter::floating(double value) {
  separate();
  if (!std::isfinite(value)) {
    // "%.17g" has no JSON form for these; null keeps the document valid.
    write_raw("null", 4);
    return;
  }
  // The general format with precision 17 is exactly printf's "%.17g", never localised.
  reserve(32);
  cursor_ = std::to_chars(cursor_, end_, value, std::chars_format::general, 17).ptr;
}

void JsonStreamWriter::string(std::string_view text) {
  separate();
  write_escaped(text);
}

// Runs of plain bytes are copied whole; only '"', '\\' and control bytes are escaped: the
// escapes of JsonValue::dump, byte for byte.
void JsonStreamWriter::write_escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  reserve(text.size() + 2);
  *cursor_++ = '"';
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!needs_escape(c)) continue;
    if (p != run) {
      std::memcpy(cursor_, run, static_cast<std::size_t>(p - run));
      cursor_ += p - run;
    }
    run = p + 1;
    // Room for this escape, everything still to come unescaped and the closing quote.
    reserve(6 + static_cast<std::size_t>(end - run) + 1);
    *cursor_++ = '\\';
    switch (c) {
      case '"':
        *cursor_++ = '"';
        break;
      case '\\':
        *cursor_++ = '\\';
        break;
      case '\n':
        *cursor_++ = 'n';
        break;
      case '\r':
        *cursor_++ = 'r';
        break;
      case '\t':
        *cursor_++ = 't';
        break;
      default:
        std::memcpy(cursor_, "u00", 3);
        cursor_[3] = kHex[c >> 4];
        cursor_[4] = kHex[c & 0x0F];
        cursor_ += 5;
    }
  }
  // An empty view may have no data at all; memcpy must not see its null pointer.
  if (run != end) {
    std::memcpy(cursor_, run, static_cast<std::size_t>(end - run));
    cursor_ += end - run;
  }
  *cursor_++ = '"';
}

}  // namespace tallywick
