#pragma once

// The envelope every TCP message carries: {"type":...,"seq":...,"payload":{...}} in that order.
// Shared by the reply builders and the snapshot builder.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "json/json_writer.h"

namespace tallywick {

std::string dump_message(std::string_view type, std::uint64_t seq, JsonValue payload);

// Streaming form: begin_message writes the envelope up to the payload's opening brace, the
// caller writes the payload's members, end_message closes the payload and the envelope.
void begin_message(JsonStreamWriter& out, std::string_view type, std::uint64_t seq);
void end_message(JsonStreamWriter& out);

}  // namespace tallywick
