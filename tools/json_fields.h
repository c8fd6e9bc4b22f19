#pragma once

// Integer fields of received documents, read with saturation: a console must not misread an
// out-of-range number as a different, valid one.

#include <cstdint>
#include <string_view>

#include "json/json_value.h"

namespace tallywick {

// `fallback` when the member is absent or not a number; otherwise clamped to the 32-bit range.
std::int32_t read_i32(const JsonValue& object, std::string_view key, std::int32_t fallback = 0);
// 0 when absent, negative or not a number; values above the range read as its largest value.
std::uint32_t read_u32(const JsonValue& object, std::string_view key);

}  // namespace tallywick
