/*
 * Reads and edits a JsonValue through the variant in payload_. The number readers convert between
 * the stored number forms and otherwise return the caller's fallback, while lookups on the wrong
 * kind yield null or an empty list. set() and push_back() instead turn a value of another kind
 * into an object or array, dropping what it held.
 */
#include "json/json_value.h"

#include <cmath>

namespace tallywick {

namespace {

// Values at or beyond 2^63 cannot be converted to std::int64_t without undefined behaviour.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// Static, so the reference that items() returns for a non-array outlives the call.
const std::vector<JsonValue>& shared_empty_list() {
  static const std::vector<JsonValue> empty;
  return empty;
}

}  // namespace

bool JsonValue::as_bool(bool fallback) const {
  const auto* value = std::get_if<bool>(&payload_);
  return value ? *value : fallback;
}

// Fractions are cut toward zero and values out of range are clamped: 2.9 gives 2, -2.9 gives -2
// and 1e30 gives the largest std::int64_t.
std::int64_t JsonValue::as_int64(std::int64_t fallback) const {
  if (const auto* integer = std::get_if<std::int64_t>(&payload_)) return *integer;
  if (std::get_if<kLargeUnsignedIndex>(&payload_)) return std::numeric_limits<std::int64_t>::max();
  if (const auto* floating = std::get_if<double>(&payload_)) {
    const double value = *floating;
    if (std::isnan(value)) return fallback;
    if (value >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself is representable, hence < here but >= above.
    if (value < -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
  }
  return fallback;
}

std::uint64_t JsonValue::as_uint64(std::uint64_t fallback) const {
  if (const auto* integer = std::get_if<std::int64_t>(&payload_)) {
    return *integer < 0 ? fallback : static_cast<std::uint64_t>(*integer);
  }
  if (const auto* large = std::get_if<kLargeUnsignedIndex>(&payload_)) return *large;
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

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double JsonValue::as_double(double fallback) const {
  if (const auto* floating = std::get_if<double>(&payload_)) return *floating;
  if (const auto* integer = std::get_if<std::int64_t>(&payload_)) {
    return static_cast<double>(*integer);
  }
  if (const auto* large = std::get_if<kLargeUnsignedIndex>(&payload_)) {
    return static_cast<double>(*large);
  }
  return fallback;
}

std::string JsonValue::as_string(std::string_view fallback) const {
  if (const auto* text = std::get_if<std::string>(&payload_)) return *text;
  return std::string(fallback);
}

// Scans in order, in linear time. The pointer leads into the member vector, so a later set() that
// adds a member can leave it dangling.
const JsonValue* JsonValue::find(std::string_view key) const {
  const auto* members = std::get_if<Members>(&payload_);
  if (!members) return nullptr;
  for (const auto& member : *members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

// A missing key and a stored null look alike here; find() tells them apart.
const JsonValue& JsonValue::member(std::string_view key) const {
  static const JsonValue null_value;
  const JsonValue* value = find(key);
  return value != nullptr ? *value : null_value;
}

void JsonValue::set(std::string_view key, JsonValue value) {
  auto* members = std::get_if<Members>(&payload_);
  if (!members) members = &payload_.emplace<Members>();
  for (auto& member : *members) {
    if (member.key == key) {
      // An existing key keeps its position and only its value changes, so set() never adds a
      // duplicate.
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

}  // namespace tallywick
