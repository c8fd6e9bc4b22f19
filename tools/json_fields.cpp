/*
 * Reads JSON numbers at 64 bits and narrows them to 32 by saturation.
 */
#include "json_fields.h"

#include <algorithm>
#include <limits>

namespace tallywick {

std::int32_t read_i32(const JsonValue& object, std::string_view key, std::int32_t fallback) {
  const JsonValue& value = object.member(key);
  if (!value.is_number()) return fallback;
  // Clamping has to precede the cast: 3000000000 becomes 2147483647 here, where a bare cast would
  // give a negative number.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value.as_int64(0), std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t read_u32(const JsonValue& object, std::string_view key) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      object.member(key).as_uint64(0), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace tallywick
