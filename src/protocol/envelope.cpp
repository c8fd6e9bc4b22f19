/*
 * Puts the envelope around a payload, either one already built as a JsonValue or one the caller
 * streams between begin_message and end_message.
 */
#include "protocol/envelope.h"

#include <utility>

namespace tallywick {

std::string dump_message(std::string_view type, std::uint64_t seq, JsonValue payload) {
  JsonValue message = JsonValue::make_object();
  message.set("type", JsonValue(std::string(type)));
  message.set("seq", JsonValue(seq));
  message.set("payload", std::move(payload));
  return message.dump();
}

void begin_message(JsonStreamWriter& out, std::string_view type, std::uint64_t seq) {
  out.begin_object();
  out.string_member("type", type);
  out.uint_member("seq", seq);
  out.key("payload");
  out.begin_object();
}

// Any array or object opened inside the payload must be closed before this call.
void end_message(JsonStreamWriter& out) {
  out.end_object();
  out.end_object();
}

}  // namespace tallywick
