/*
 * Builds the replies that tell the console whether a channel control or a transport action was
 * accepted. Each write_ function streams one whole envelope into the caller's string, from
 * begin_message to end_message, and gives it the seq of the command it answers. Each make_
 * function runs its write_ twin on a fresh string and returns that.
 */
#include <string>

#include "json/json_writer.h"
#include "protocol/envelope.h"
#include "protocol/protocol.h"

namespace tallywick {

// Only the addressing and the value are echoed; the send, FX, ReaEQ, "ack" and "is_db" fields
// are not. "origin":"x32" tells the console this state change started on its side.
void write_channel_control_ack(std::string& out, const ChannelControlMessage& control,
                               bool accepted, std::string_view reason, std::uint64_t revision) {
  JsonStreamWriter writer(out);
  begin_message(writer, "channel_control_ack", control.seq);
  writer.bool_member("accepted", accepted);
  writer.string_member("session_id", control.session_id);
  writer.int_member("track_index", control.track_index);
  writer.string_member("control", control.control);
  writer.int_member("value", control.value);
  writer.string_member("origin", "x32");
  writer.uint_member("revision", revision);
  // The reason goes out only with a refusal; an accepted reply has no such member, whatever the
  // caller passed.
  if (!accepted) writer.string_member("reason", reason);
  end_message(writer);
}

std::string make_channel_control_ack(const ChannelControlMessage& control, bool accepted,
                                     std::string_view reason, std::uint64_t revision) {
  std::string text;
  write_channel_control_ack(text, control, accepted, reason, revision);
  return text;
}

// Unlike the channel control reply, this one carries neither an origin nor a revision.
void write_transport_action_ack(std::string& out, const TransportActionMessage& action,
                                bool accepted, std::string_view reason) {
  JsonStreamWriter writer(out);
  begin_message(writer, "transport_action_ack", action.seq);
  writer.bool_member("accepted", accepted);
  writer.string_member("session_id", action.session_id);
  writer.string_member("action", action.action);
  if (!accepted) writer.string_member("reason", reason);
  end_message(writer);
}

std::string make_transport_action_ack(const TransportActionMessage& action, bool accepted,
                                      std::string_view reason) {
  std::string text;
  write_transport_action_ack(text, action, accepted, reason);
  return text;
}

}  // namespace tallywick
