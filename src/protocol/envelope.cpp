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

}  // namespace tallywick
