#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/json_value.h"

namespace tallywick {

namespace {

// Bytes that end a run of string bytes copied unchanged.
constexpr bool needs_attention(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

// Writes through a raw cursor into spare room at the end of the output string, so that each
// token costs one capacity check instead of one per byte. The string is cut to the written
// length when the writer is done.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {
    // Text already in `out` stays; the room behind it starts at the capacity the caller has.
    const std::size_t used = out_.size();
    out_.resize(std::max(out_.capacity(), used + 256));
    cursor_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter() { out_.resize(used()); }

  void write_value(const JsonValue& value) {
    using Kind = JsonValue::Kind;
    switch (value.kind()) {
      case Kind::null:
        write_raw("null", 4);
        break;
      case Kind::boolean:
        if (*std::get_if<bool>(&value.payload_)) {
          write_raw("true", 4);
        } else {
          write_raw("false", 5);
        }
        break;
      case Kind::integer:
        if (const auto* large = std::get_if<JsonValue::kLargeUnsignedIndex>(&value.payload_)) {
          write_integer(*large);
        } else {
          write_integer(*std::get_if<std::int64_t>(&value.payload_));
        }
        break;
      case Kind::floating:
        write_double(*std::get_if<double>(&value.payload_));
        break;
      case Kind::string:
        write_string(*std::get_if<std::string>(&value.payload_));
        break;
      case Kind::array: {
        const auto& elements = *std::get_if<JsonValue::Elements>(&value.payload_);
        write_char('[');
        for (std::size_t i = 0; i < elements.size(); ++i) {
          if (i != 0) write_char(',');
          write_value(elements[i]);
        }
        write_char(']');
        break;
      }
      case Kind::object: {
        const auto& members = *std::get_if<JsonValue::Members>(&value.payload_);
        write_char('{');
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (i != 0) write_char(',');
          write_string(members[i].key);
          write_char(':');
          write_value(members[i].value);
        }
        write_char('}');
        break;
      }
    }
  }

 private:
  std::size_t used() const { return static_cast<std::size_t>(cursor_ - out_.data()); }

  void reserve(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) grow(bytes);
  }

  void grow(std::size_t bytes) {
    const std::size_t used_now = used();
    out_.resize(std::max(out_.size() * 2, used_now + bytes));
    cursor_ = out_.data() + used_now;
    end_ = out_.data() + out_.size();
  }

  void write_char(char c) {
    reserve(1);
    *cursor_++ = c;
  }

  void write_raw(const char* text, std::size_t size) {
    reserve(size);
    std::memcpy(cursor_, text, size);
    cursor_ += size;
  }

  template <typename Integer>
  void write_integer(Integer value) {
    reserve(24);
    cursor_ = std::to_chars(cursor_, end_, value).ptr;
  }

  void write_double(double value) {
    if (!std::isfinite(value)) {
      // "%.17g" has no JSON form for these; null keeps the document valid.
      write_raw("null", 4);
      return;
    }
    // The general format with precision 17 is exactly printf's "%.17g", never localised.
    reserve(32);
    cursor_ = std::to_chars(cursor_, end_, value, std::chars_format::general, 17).ptr;
  }

  // Runs of plain bytes are copied whole; only '"', '\\' and control bytes are escaped.
  void write_string(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    reserve(text.size() + 2);
    *cursor_++ = '"';
    const char* run = text.data();
    const char* const end = run + text.size();
    for (const char* p = run; p != end; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (!needs_attention(c)) continue;
      std::memcpy(cursor_, run, static_cast<std::size_t>(p - run));
      cursor_ += p - run;
      run = p + 1;
      // Room for this escape and everything still to come unescaped.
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
    std::memcpy(cursor_, run, static_cast<std::size_t>(end - run));
    cursor_ += end - run;
    *cursor_++ = '"';
  }

  std::string& out_;
  char* cursor_;
  char* end_;
};

std::string JsonValue::dump() const {
  std::string out;
  dump_to(out);
  return out;
}

void JsonValue::dump_to(std::string& out) const { JsonWriter(out).write_value(*this); }

}  // namespace tallywick
