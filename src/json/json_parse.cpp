#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "json/json_value.h"

namespace tallywick {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
    const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp <= 0xFFFF) {
    const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

// Bytes that end a run of string bytes copied unchanged.
constexpr bool needs_attention(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

// Recursive descent over a read-only view; every step fails without throwing.
class JsonParser {
 public:
  // With `reuse`, containers and strings are refilled where the target already holds one.
  JsonParser(std::string_view text, bool reuse)
      : pos_(text.data()), end_(text.data() + text.size()), reuse_(reuse) {}

  bool parse_document(JsonValue& value) {
    if (!parse_value(value, 0)) return false;
    skip_whitespace();
    return pos_ == end_;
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
        if (std::string* text = reused<std::string>(out)) return parse_string_raw(*text);
        std::string text;
        if (!parse_string_raw(text)) return false;
        out.payload_ = std::move(text);
        return true;
      }
      case '[':
        if (depth >= kMaxJsonDepth) return false;
        return reuse_ ? parse_array_in_place(out, depth) : parse_array(out, depth);
      case '{':
        if (depth >= kMaxJsonDepth) return false;
        return reuse_ ? parse_object_in_place(out, depth) : parse_object(out, depth);
      case 't':
        out.payload_ = true;
        return consume_literal("true");
      case 'f':
        out.payload_ = false;
        return consume_literal("false");
      case 'n':
        out.payload_ = nullptr;
        return consume_literal("null");
      default:
        return parse_number(out);
    }
  }

  // Elements and members are collected on stacks shared by all levels and moved into a vector
  // of exact size once the container is complete, instead of growing one vector per container.
  bool parse_array(JsonValue& out, std::size_t depth) {
    ++pos_;
    // Typical messages then fit the first allocation instead of growing step by step.
    if (element_stack_.capacity() == 0) element_stack_.reserve(16);
    const std::size_t base = element_stack_.size();
    skip_whitespace();
    if (!consume(']')) {
      while (true) {
        JsonValue element;
        if (!parse_value(element, depth + 1)) return false;
        element_stack_.push_back(std::move(element));
        skip_whitespace();
        if (consume(']')) break;
        if (!consume(',')) return false;
      }
    }
    Elements elements;
    elements.reserve(element_stack_.size() - base);
    const auto first = element_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    std::move(first, element_stack_.end(), std::back_inserter(elements));
    element_stack_.erase(first, element_stack_.end());
    out.payload_ = std::move(elements);
    return true;
  }

  bool parse_object(JsonValue& out, std::size_t depth) {
    ++pos_;
    if (member_stack_.capacity() == 0) member_stack_.reserve(16);
    const std::size_t base = member_stack_.size();
    skip_whitespace();
    if (!consume('}')) {
      while (true) {
        skip_whitespace();
        std::string key;
        if (!parse_string_raw(key)) return false;
        skip_whitespace();
        if (!consume(':')) return false;
        JsonValue value;
        if (!parse_value(value, depth + 1)) return false;
        member_stack_.push_back(JsonValue::Member{std::move(key), std::move(value)});
        skip_whitespace();
        if (consume('}')) break;
        if (!consume(',')) return false;
      }
    }
    Members members;
    members.reserve(member_stack_.size() - base);
    const auto first = member_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    std::move(first, member_stack_.end(), std::back_inserter(members));
    member_stack_.erase(first, member_stack_.end());
    if (has_repeated_key(members)) merge_repeated_keys(members);
    out.payload_ = std::move(members);
    return true;
  }

  // The target's storage of kind T, emptied, when reusing; otherwise null.
  template <typename T>
  T* reused(JsonValue& out) const {
    if (!reuse_) return nullptr;
    T* held = std::get_if<T>(&out.payload_);
    if (held == nullptr) return nullptr;
    held->clear();
    return held;
  }

  // Reusing: elements are parsed straight into the target's list, each into the value that held
  // the same position before, and the list is cut to the new count at the end.
  bool parse_array_in_place(JsonValue& out, std::size_t depth) {
    ++pos_;
    Elements* elements = std::get_if<Elements>(&out.payload_);
    if (elements == nullptr) elements = &out.payload_.emplace<Elements>();
    std::size_t count = 0;
    skip_whitespace();
    if (!consume(']')) {
      while (true) {
        if (count == elements->size()) elements->emplace_back();
        if (!parse_value((*elements)[count++], depth + 1)) return false;
        skip_whitespace();
        if (consume(']')) break;
        if (!consume(',')) return false;
      }
    }
    elements->erase(elements->begin() + static_cast<std::ptrdiff_t>(count), elements->end());
    return true;
  }

  bool parse_object_in_place(JsonValue& out, std::size_t depth) {
    ++pos_;
    Members* members = std::get_if<Members>(&out.payload_);
    if (members == nullptr) members = &out.payload_.emplace<Members>();
    std::size_t count = 0;
    skip_whitespace();
    if (!consume('}')) {
      while (true) {
        skip_whitespace();
        if (count == members->size()) members->emplace_back();
        JsonValue::Member& member = (*members)[count++];
        member.key.clear();
        if (!parse_string_raw(member.key)) return false;
        skip_whitespace();
        if (!consume(':')) return false;
        if (!parse_value(member.value, depth + 1)) return false;
        skip_whitespace();
        if (consume('}')) break;
        if (!consume(',')) return false;
      }
    }
    members->erase(members->begin() + static_cast<std::ptrdiff_t>(count), members->end());
    if (has_repeated_key(*members)) merge_repeated_keys(*members);
    return true;
  }

  // A cheap spread of a key over 256 buckets: length, first, middle and last byte.
  static unsigned key_bucket(std::string_view key) {
    if (key.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(key[i]); };
    return (static_cast<unsigned>(key.size()) * 7u + byte(0) * 31u + byte(key.size() / 2) * 17u +
            byte(key.size() - 1) * 131u) &
           0xFFu;
  }

  // Objects of a few dozen members, the common case, are checked without allocating: keys are
  // compared only when they fall into the same bucket of a 256-bit filter. Larger objects
  // use a hash set, so a hostile object with many thousands of members costs linear time.
  static bool has_repeated_key(const Members& members) {
    constexpr std::size_t kFilterLimit = 64;
    if (members.size() <= kFilterLimit) {
      std::uint64_t seen[4] = {};
      for (std::size_t i = 0; i < members.size(); ++i) {
        const unsigned bit = key_bucket(members[i].key);
        const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
        if (seen[bit >> 6] & mask) {
          for (std::size_t j = 0; j < i; ++j) {
            if (members[j].key == members[i].key) return true;
          }
        }
        seen[bit >> 6] |= mask;
      }
      return false;
    }
    std::unordered_set<std::string_view> keys;
    keys.reserve(members.size());
    for (const auto& member : members) {
      if (!keys.insert(member.key).second) return true;
    }
    return false;
  }

  // A repeated key keeps the position of its first occurrence and the value of its last, as if
  // each member had been stored with set().
  static void merge_repeated_keys(Members& members) {
    std::unordered_map<std::string_view, std::size_t> first_index;
    first_index.reserve(members.size());
    std::vector<std::size_t> first_of;  // for each member, the index of its key's first member
    first_of.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      first_of.push_back(first_index.try_emplace(members[i].key, i).first->second);
    }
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
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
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
        default:
          return false;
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

  // Negative integers must fit in signed 64 bits, the others in unsigned 64 bits: sequence
  // numbers and request ids use the whole unsigned range. Nothing wider turns into a double.
  bool parse_integer(const char* start, JsonValue& out) {
    if (*start == '-') {
      std::int64_t value = 0;
      const auto result = std::from_chars(start, pos_, value);
      if (result.ec != std::errc{} || result.ptr != pos_) return false;
      out.set_integer(value);
      return true;
    }
    std::uint64_t value = 0;
    const auto result = std::from_chars(start, pos_, value);
    if (result.ec != std::errc{} || result.ptr != pos_) return false;
    out.set_integer(value);
    return true;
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
    if (integral) return parse_integer(start, out);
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
  const bool reuse_;
  std::vector<JsonValue> element_stack_;
  std::vector<JsonValue::Member> member_stack_;
};

std::optional<JsonValue> JsonValue::parse(std::string_view text) {
  JsonValue value;
  if (!JsonParser(text, false).parse_document(value)) return std::nullopt;
  return value;
}

bool JsonValue::parse_into(std::string_view text, JsonValue& document) {
  return JsonParser(text, true).parse_document(document);
}

}  // namespace tallywick
