#include <string>
#include <utility>

#include "json/json_value.h"
#include "protocol/envelope.h"
#include "protocol/protocol.h"

namespace tallywick {

// Only the addressing and the value are echoed; the send, FX, ReaEQ, "ack" and "is_db" fields
// are not. "origin":"x32" tells the console this state change started on its side.
std::string make_channel_control_ack(const ChannelControlMessage& control, bool accepted,
                                     std::string_view reason, std::uint64_t revision) {
  JsonValue payload = JsonValue::make_object();
  payload.set("accepted", JsonValue(accepted));
  payload.set("session_id", JsonValue(control.session_id));
  payload.set("track_index", JsonValue(control.track_index));
  payload.set("control", JsonValue(control.control));
  payload.set("value", JsonValue(control.value));
  payload.set("origin", JsonValue("x32"));
  payload.set("revision", JsonValue(revision));
  if (!accepted) payload.set("reason", JsonValue(std::string(reason)));
  return dump_message("channel_control_ack", control.seq, std::move(payload));
}

std::string make_transport_action_ack(const TransportActionMessage& action, bool accepted,
                                      std::string_view reason) {
  JsonValue payload = JsonValue::make_object();
  payload.set("accepted", JsonValue(accepted));
  payload.set("session_id", JsonValue(action.session_id));
  payload.set("action", JsonValue(action.action));
  if (!accepted) payload.set("reason", JsonValue(std::string(reason)));
  return dump_message("transport_action_ack", action.seq, std::move(payload));
}

}  // namespace tallywick
