#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tallywick {

// Containers nested deeper than this fail the parse; it also bounds the parser's stack use on
// hostile input (the outermost container is at depth 0, the innermost allowed at depth 63).
inline constexpr std::size_t kMaxJsonDepth = 64;

// One JSON value: null, boolean, integer (signed 64-bit, or unsigned 64-bit above the signed
// range), floating (double), string (raw bytes, UTF-8 by convention), array, or object whose
// members keep their insertion order. Accessors never fail: a kind mismatch returns the caller's
// default.
class JsonValue {
 public:
  // The order matches the payload alternatives below; the last alternative, an unsigned integer
  // above the signed range, is of the integer kind too.
  enum class Kind : std::int32_t { null, boolean, integer, floating, string, array, object };

  JsonValue();
  JsonValue(std::nullptr_t);
  JsonValue(bool value);
  JsonValue(double value);
  // Every integer type gives the integer kind, every value faithfully: unsigned values above the
  // signed 64-bit range are kept as unsigned (request ids and sequence numbers use all 64 bits).
  template <std::integral T>
  requires(!std::same_as<T, bool>) JsonValue(T value);
  JsonValue(std::string value);
  JsonValue(const char* value);

  static JsonValue make_object();
  static JsonValue make_array();

  // The whole text must be exactly one JSON value with optional whitespace around it.
  static std::optional<JsonValue> parse(std::string_view text);
  // The same parse into `document`, reusing the storage of the value it held: strings, member
  // and element lists are refilled in place, so parsing frames of the same few shapes over and
  // over stops allocating once they have been seen. On failure `document` holds some valid
  // value, not the text's.
  static bool parse_into(std::string_view text, JsonValue& document);

  Kind kind() const noexcept {
    const std::size_t index = payload_.index();
    return index == kLargeUnsignedIndex ? Kind::integer : static_cast<Kind>(index);
  }
  bool is_null() const noexcept { return kind() == Kind::null; }
  bool is_bool() const noexcept { return kind() == Kind::boolean; }
  bool is_number() const noexcept { return kind() == Kind::integer || kind() == Kind::floating; }
  bool is_string() const noexcept { return kind() == Kind::string; }
  bool is_array() const noexcept { return kind() == Kind::array; }
  bool is_object() const noexcept { return kind() == Kind::object; }

  bool as_bool(bool fallback = false) const;
  // Floating values are truncated toward zero, and floating values and unsigned integers saturate
  // at the ends of the target range.
  std::int64_t as_int64(std::int64_t fallback = 0) const;
  // Negative numbers give the fallback.
  std::uint64_t as_uint64(std::uint64_t fallback = 0) const;
  double as_double(double fallback = 0.0) const;
  std::string as_string(std::string_view fallback = {}) const;

  // The member's value, or null when absent or when this is not an object. The pointer is
  // valid until the object is changed or destroyed.
  const JsonValue* find(std::string_view key) const;
  // The member's value, or a null value when absent or when this is not an object: for reading
  // documents field by field with the accessors' fallbacks.
  const JsonValue& member(std::string_view key) const;
  // Turns a non-object into an empty object first; an existing key keeps its position.
  void set(std::string_view key, JsonValue value);
  // Turns a non-array into an empty array first.
  void push_back(JsonValue value);
  // The elements of an array; an empty list for every other kind.
  const std::vector<JsonValue>& items() const;

  // Compact text without whitespace. Floating numbers use "%.17g" with "." whatever the
  // locale; infinities and NaN are written as null.
  std::string dump() const;
  void dump_to(std::string& out) const;

 private:
  struct Member;
  using Elements = std::vector<JsonValue>;
  using Members = std::vector<Member>;
  friend class JsonParser;
  friend class JsonWriter;

  // Integers above the signed 64-bit range, and only those: every other integer is signed, so
  // equal numbers always have the same representation.
  using LargeUnsigned = std::uint64_t;
  static constexpr std::size_t kLargeUnsignedIndex = 7;
  static constexpr auto kInt64Max =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

  // Defined below, after Member is complete: emplace may destroy a member list.
  template <std::integral T>
  void set_integer(T value);

  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Elements, Members,
               LargeUnsigned>
      payload_;
};

// Defined here, after Member is complete: every constructor may need to destroy the payload.
struct JsonValue::Member {
  std::string key;
  JsonValue value;
};

template <std::integral T>
void JsonValue::set_integer(T value) {
  if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
    if (value > kInt64Max) {
      payload_.template emplace<kLargeUnsignedIndex>(static_cast<std::uint64_t>(value));
      return;
    }
  }
  payload_.template emplace<std::int64_t>(static_cast<std::int64_t>(value));
}

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(std::nullptr_t) {}
inline JsonValue::JsonValue(bool value) : payload_(value) {}
inline JsonValue::JsonValue(double value) : payload_(value) {}
template <std::integral T>
requires(!std::same_as<T, bool>) inline JsonValue::JsonValue(T value) { set_integer(value); }
inline JsonValue::JsonValue(std::string value) : payload_(std::move(value)) {}
inline JsonValue::JsonValue(const char* value) : payload_(std::string(value)) {}

inline JsonValue JsonValue::make_object() {
  JsonValue value;
  value.payload_.emplace<Members>();
  return value;
}

inline JsonValue JsonValue::make_array() {
  JsonValue value;
  value.payload_.emplace<Elements>();
  return value;
}

}  // namespace tallywick
