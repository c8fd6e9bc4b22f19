#pragma once

// The envelope every TCP message carries: {"type":...,"seq":...,"payload":{...}} in that order.
// Shared by the reply builders and the snapshot builder.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace tallywick {

std::string dump_message(std::string_view type, std::uint64_t seq, JsonValue payload);

}  // namespace tallywick
