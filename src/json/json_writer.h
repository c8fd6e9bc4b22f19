#pragma once

// A streaming JSON writer: appends compact text straight to a caller's string, for messages
// written from records without building a JsonValue tree first. Strings are escaped and numbers
// formatted exactly as JsonValue::dump does, so a message written either way has the same bytes.
// The caller keeps the structure well formed (keys only inside objects, every begin ended).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallywick {

class JsonStreamWriter {
 public:
  // Text already in `out` stays; the writer appends behind it. `out` must outlive the writer,
  // and holds the finished text once the writer is destroyed.
  explicit JsonStreamWriter(std::string& out);
  JsonStreamWriter(const JsonStreamWriter&) = delete;
  JsonStreamWriter& operator=(const JsonStreamWriter&) = delete;
  ~JsonStreamWriter();

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member; the value follows with one of the calls below.
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  // "%.17g" with "." whatever the locale; infinities and NaN are written as null.
  void floating(double value);
  void string(std::string_view text);
  // A string whose bytes the caller guarantees need no escaping (for example Base64 text):
  // `fill` receives room for exactly `size` bytes.
  template <typename Fill>
  void unescaped_string(std::size_t size, Fill&& fill) {
    separate();
    reserve(size + 2);
    *cursor_++ = '"';
    fill(cursor_);
    cursor_ += size;
    *cursor_++ = '"';
  }

  // A member of the current object: the key, then the value.
  void bool_member(std::string_view name, bool value) {
    key(name);
    boolean(value);
  }
  void int_member(std::string_view name, std::int64_t value) {
    key(name);
    integer(value);
  }
  void uint_member(std::string_view name, std::uint64_t value) {
    key(name);
    unsigned_integer(value);
  }
  void double_member(std::string_view name, double value) {
    key(name);
    floating(value);
  }
  void string_member(std::string_view name, std::string_view value) {
    key(name);
    string(value);
  }

  // The text written so far is out's size once the writer is gone; this is the size now.
  std::size_t size() const;

 private:
  void separate() {
    if (!first_) write_char(',');
    first_ = false;
  }
  void reserve(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) grow(bytes);
  }
  void grow(std::size_t bytes);
  void write_char(char c) {
    reserve(1);
    *cursor_++ = c;
  }
  void write_raw(const char* text, std::size_t size);
  void write_escaped(std::string_view text);

  std::string& out_;
  char* cursor_;
  char* end_;
  // True right after an opening bracket or a key: the next value takes no comma.
  bool first_ = true;
};

}  // namespace tallywick
