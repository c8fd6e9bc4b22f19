#include "json/json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <unordered_map>

namespace tallywick {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Values at or beyond 2^63 cannot be converted to std::int64_t without undefined behaviour.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// The sign of the decimal exponent of a number that std::from_chars reported out of range:
// negative means it underflowed (its magnitude is below 1), otherwise it overflowed. The text
// has passed the grammar check, so the integer part is "0" or starts with a non-zero digit.
bool magnitude_below_one(std::string_view digits) {
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  std::size_t i = 0;
  std::int64_t scientific = 0;
  if (digits[0] != '0') {
    while (i < digits.size() && is_digit(digits[i])) ++i;
    scientific = static_cast<std::int64_t>(i) - 1;
  } else {
    i = 1;
    if (i < digits.size() && digits[i] == '.') {
      ++i;
      std::int64_t zeros = 0;
      while (i < digits.size() && digits[i] == '0') ++i, ++zeros;
      scientific = -(zeros + 1);
    }
  }
  while (i < digits.size() && digits[i] != 'e' && digits[i] != 'E') ++i;
  std::int64_t exponent = 0;
  if (i < digits.size()) {
    ++i;
    bool negative = false;
    if (digits[i] == '+' || digits[i] == '-') negative = digits[i++] == '-';
    // Frames are at most a few megabytes, so clamping here cannot change the sign of the sum.
    constexpr std::int64_t kClamp = std::int64_t{1} << 40;
    for (; i < digits.size(); ++i) {
      exponent = std::min(kClamp, exponent * 10 + (digits[i] - '0'));
    }
    if (negative) exponent = -exponent;
  }
  return scientific + exponent < 0;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp <= 0xFFFF) {
    const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (cp >> 18)),
                          static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

// Bytes that end a run of string bytes copied unchanged, when parsing and when writing.
constexpr bool needs_attention(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escaped_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!needs_attention(c)) continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\t': out.append("\\t", 2); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null", 4);
    return;
  }
  // The general format with precision 17 is exactly printf's "%.17g", but never localised.
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  out.append(buffer, result.ptr);
}

void append_int64(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

const std::vector<JsonValue>& shared_empty_list() {
  static const std::vector<JsonValue> empty;
  return empty;
}

}  // namespace

// Recursive descent over a read-only view; every step fails without throwing.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text)
      : pos_(text.data()), end_(text.data() + text.size()) {}

  std::optional<JsonValue> parse_document() {
    JsonValue value;
    if (!parse_value(value, 0)) return std::nullopt;
    skip_whitespace();
    if (pos_ != end_) return std::nullopt;
    return value;
  }

 private:
  using Members = JsonValue::Members;
  using Elements = JsonValue::Elements;

  void skip_whitespace() {
    while (pos_ != end_ && (*pos_ == ' ' || *pos_ == '\n' || *pos_ == '\r' || *pos_ == '\t')) {
      ++pos_;
    }
  }

  bool consume(char c) {
    if (pos_ == end_ || *pos_ != c) return false;
    ++pos_;
    return true;
  }

  bool consume_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - pos_) < word.size() ||
        std::memcmp(pos_, word.data(), word.size()) != 0) {
      return false;
    }
    pos_ += word.size();
    return true;
  }

  bool parse_value(JsonValue& out, std::size_t depth) {
    skip_whitespace();
    if (pos_ == end_) return false;
    switch (*pos_) {
      case '"': {
        std::string text;
        if (!parse_string_raw(text)) return false;
        out.payload_ = std::move(text);
        return true;
      }
      case '[': return depth < kMaxJsonDepth && parse_array(out, depth);
      case '{': return depth < kMaxJsonDepth && parse_object(out, depth);
      case 't': out.payload_ = true; return consume_literal("true");
      case 'f': out.payload_ = false; return consume_literal("false");
      case 'n': out.payload_ = nullptr; return consume_literal("null");
      default: return parse_number(out);
    }
  }

  bool parse_array(JsonValue& out, std::size_t depth) {
    ++pos_;
    Elements elements;
    skip_whitespace();
    if (!consume(']')) {
      while (true) {
        elements.emplace_back();
        if (!parse_value(elements.back(), depth + 1)) return false;
        skip_whitespace();
        if (consume(']')) break;
        if (!consume(',')) return false;
      }
    }
    out.payload_ = std::move(elements);
    return true;
  }

  bool parse_object(JsonValue& out, std::size_t depth) {
    ++pos_;
    Members members;
    skip_whitespace();
    if (!consume('}')) {
      while (true) {
        skip_whitespace();
        auto& member = members.emplace_back();
        if (!parse_string_raw(member.key)) return false;
        skip_whitespace();
        if (!consume(':')) return false;
        if (!parse_value(member.value, depth + 1)) return false;
        skip_whitespace();
        if (consume('}')) break;
        if (!consume(',')) return false;
      }
      merge_repeated_keys(members);
    }
    out.payload_ = std::move(members);
    return true;
  }

  // A repeated key keeps the position of its first occurrence and the value of its last, as if
  // each member had been stored with set(). Collected first and merged once, so that a hostile
  // object with many thousands of members costs linear time instead of quadratic.
  static void merge_repeated_keys(Members& members) {
    constexpr std::size_t kLinearLimit = 16;
    std::vector<std::size_t> first_of;  // for each member, the index of its key's first member
    first_of.reserve(members.size());
    bool repeated = false;
    if (members.size() <= kLinearLimit) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        std::size_t first = i;
        for (std::size_t j = 0; j < i; ++j) {
          if (members[j].key == members[i].key) {
            first = j;
            break;
          }
        }
        repeated |= first != i;
        first_of.push_back(first);
      }
    } else {
      std::unordered_map<std::string_view, std::size_t> index;
      index.reserve(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) {
        const auto [it, inserted] = index.try_emplace(members[i].key, i);
        repeated |= !inserted;
        first_of.push_back(it->second);
      }
    }
    if (!repeated) return;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (first_of[i] != i) members[first_of[i]].value = std::move(members[i].value);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (first_of[i] != i) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  }

  bool parse_string_raw(std::string& out) {
    if (!consume('"')) return false;
    while (true) {
      const char* run = pos_;
      while (pos_ != end_ && !needs_attention(static_cast<unsigned char>(*pos_))) ++pos_;
      out.append(run, pos_);
      if (pos_ == end_) return false;
      const char c = *pos_++;
      if (c == '"') return true;
      if (c != '\\') return false;  // a raw control character
      if (pos_ == end_) return false;
      switch (*pos_++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!parse_hex4(unit)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!consume('\\') || !consume('u') || !parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, unit);
          break;
        }
        default: return false;
      }
    }
  }

  bool parse_hex4(std::uint32_t& out) {
    if (end_ - pos_ < 4) return false;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *pos_++;
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      value = value << 4 | digit;
    }
    out = value;
    return true;
  }

  void skip_digits() {
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
  }

  bool parse_number(JsonValue& out) {
    const char* const start = pos_;
    consume('-');
    if (pos_ == end_ || !is_digit(*pos_)) return false;
    if (*pos_++ != '0') skip_digits();
    bool integral = true;
    if (consume('.')) {
      integral = false;
      if (pos_ == end_ || !is_digit(*pos_)) return false;
      skip_digits();
    }
    if (pos_ != end_ && (*pos_ == 'e' || *pos_ == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
      if (pos_ == end_ || !is_digit(*pos_)) return false;
      skip_digits();
    }
    if (integral) {
      std::int64_t value = 0;
      const auto result = std::from_chars(start, pos_, value);
      if (result.ec != std::errc{} || result.ptr != pos_) return false;
      out.payload_ = value;
      return true;
    }
    double value = 0.0;
    const auto result = std::from_chars(start, pos_, value);
    if (result.ec == std::errc::result_out_of_range &&
        magnitude_below_one(std::string_view(start, static_cast<std::size_t>(pos_ - start)))) {
      // Too small for a double: the nearest value is zero of the same sign.
      value = *start == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc{} || result.ptr != pos_) {
      return false;
    }
    out.payload_ = value;
    return true;
  }

  const char* pos_;
  const char* const end_;
};

std::optional<JsonValue> JsonValue::parse(std::string_view text) {
  return JsonParser(text).parse_document();
}

bool JsonValue::as_bool(bool fallback) const {
  const auto* value = std::get_if<bool>(&payload_);
  return value ? *value : fallback;
}

std::int64_t JsonValue::as_int64(std::int64_t fallback) const {
  if (const auto* integer = std::get_if<std::int64_t>(&payload_)) return *integer;
  if (const auto* floating = std::get_if<double>(&payload_)) {
    const double value = *floating;
    if (std::isnan(value)) return fallback;
    if (value >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
    if (value < -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
  }
  return fallback;
}

std::uint64_t JsonValue::as_uint64(std::uint64_t fallback) const {
  if (const auto* integer = std::get_if<std::int64_t>(&payload_)) {
    return *integer < 0 ? fallback : static_cast<std::uint64_t>(*integer);
  }
  if (const auto* floating = std::get_if<double>(&payload_)) {
    const double value = *floating;
    // NaN fails this test too. A value in (-1, 0) is negative, so it gives the fallback even
    // though it would truncate to zero.
    if (!(value >= 0.0)) return fallback;
    if (value >= kTwoPow64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
  }
  return fallback;
}

double JsonValue::as_double(double fallback) const {
  if (const auto* floating = std::get_if<double>(&payload_)) return *floating;
  if (const auto* integer = std::get_if<std::int64_t>(&payload_)) {
    return static_cast<double>(*integer);
  }
  return fallback;
}

std::string JsonValue::as_string(std::string_view fallback) const {
  if (const auto* text = std::get_if<std::string>(&payload_)) return *text;
  return std::string(fallback);
}

const JsonValue* JsonValue::find(std::string_view key) const {
  const auto* members = std::get_if<Members>(&payload_);
  if (!members) return nullptr;
  for (const auto& member : *members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

void JsonValue::set(std::string_view key, JsonValue value) {
  auto* members = std::get_if<Members>(&payload_);
  if (!members) members = &payload_.emplace<Members>();
  for (auto& member : *members) {
    if (member.key == key) {
      member.value = std::move(value);
      return;
    }
  }
  members->push_back(Member{std::string(key), std::move(value)});
}

void JsonValue::push_back(JsonValue value) {
  auto* elements = std::get_if<Elements>(&payload_);
  if (!elements) elements = &payload_.emplace<Elements>();
  elements->push_back(std::move(value));
}

const std::vector<JsonValue>& JsonValue::items() const {
  const auto* elements = std::get_if<Elements>(&payload_);
  return elements ? *elements : shared_empty_list();
}

std::string JsonValue::dump() const {
  std::string out;
  dump_to(out);
  return out;
}

void JsonValue::dump_to(std::string& out) const {
  switch (kind()) {
    case Kind::null: out.append("null", 4); break;
    case Kind::boolean:
      if (std::get<bool>(payload_)) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      break;
    case Kind::integer: append_int64(out, *std::get_if<std::int64_t>(&payload_)); break;
    case Kind::floating: append_double(out, *std::get_if<double>(&payload_)); break;
    case Kind::string: append_escaped_string(out, *std::get_if<std::string>(&payload_)); break;
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : *std::get_if<Elements>(&payload_)) {
        if (!first) out.push_back(',');
        first = false;
        element.dump_to(out);
      }
      out.push_back(']');
      break;
    }
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& member : *std::get_if<Members>(&payload_)) {
        if (!first) out.push_back(',');
        first = false;
        append_escaped_string(out, member.key);
        out.push_back(':');
        member.value.dump_to(out);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace tallywick
