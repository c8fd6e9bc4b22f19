/*
 * Turns console message records into compact JSON text. The record's type selects an
 * encode_request overload, which collects the members in a payload object and hands it to
 * dump_message with the message's type name and sequence number. The discovery request bypasses
 * that step and dumps a flat object of its own. The functions keep no state between calls and
 * don't validate the fields, so a caller has to fill in the record correctly beforehand.
 */
#include "client_messages.h"

#include <utility>

#include "json/json_value.h"
#include "protocol/envelope.h"

namespace tallywick {
namespace {

// Writes session_id even when it is empty, so a message built on this always has the member.
JsonValue session_payload(const std::string& session_id) {
  JsonValue payload = JsonValue::make_object();
  payload.set("session_id", JsonValue(session_id));
  return payload;
}

// Sets an integer member only when it differs from the record's default.
void set_unless_default(JsonValue& payload, std::string_view key, std::int32_t value,
                        std::int32_t record_default) {
  // Leaving a member out loses nothing only while the reader fills in the same default.
  if (value != record_default) payload.set(key, JsonValue(value));
}

}  // namespace

// The view points at a string literal, so it stays valid after the call. A value outside the enum
// also comes out as "mixer".
std::string_view detail_mode_text(SnapshotDetailMode mode) {
  switch (mode) {
    case SnapshotDetailMode::sends:
      return "sends";
    case SnapshotDetailMode::fx:
      return "fx";
    case SnapshotDetailMode::mixer:
      break;
  }
  return "mixer";
}

// The match is exact and case-sensitive: "FX" gives nothing rather than falling back to mixer.
std::optional<SnapshotDetailMode> detail_mode_from_text(std::string_view text) {
  if (text == "mixer") return SnapshotDetailMode::mixer;
  if (text == "sends") return SnapshotDetailMode::sends;
  if (text == "fx") return SnapshotDetailMode::fx;
  return std::nullopt;
}

std::string encode_request(const HelloMessage& message) {
  JsonValue payload = JsonValue::make_object();
  payload.set("client_version", JsonValue(message.client_version));
  payload.set("protocol_version", JsonValue(message.protocol_version));
  return dump_message("hello", message.seq, std::move(payload));
}

std::string encode_request(const KeepaliveMessage& message) {
  return dump_message("keepalive", message.seq, session_payload(message.session_id));
}

std::string encode_request(const RequestSnapshotMessage& message) {
  JsonValue payload = session_payload(message.session_id);
  // With no detail chosen the member is left out altogether, which the reader can tell apart from
  // an explicit "mixer".
  if (message.detail) {
    payload.set("detail", JsonValue(std::string(detail_mode_text(*message.detail))));
  }
  return dump_message("request_snapshot", message.seq, std::move(payload));
}

std::string encode_request(const SnapshotAckMessage& message) {
  JsonValue payload = session_payload(message.session_id);
  payload.set("snapshot_id", JsonValue(message.snapshot_id));
  return dump_message("snapshot_ack", message.seq, std::move(payload));
}

std::string encode_request(const DetailSubscriptionMessage& message) {
  JsonValue payload = session_payload(message.session_id);
  payload.set("detail", JsonValue(std::string(detail_mode_text(message.detail))));
  return dump_message("detail_subscription", message.seq, std::move(payload));
}

std::string encode_request(const VuSubscriptionMessage& message) {
  JsonValue payload = session_payload(message.session_id);
  JsonValue indices = JsonValue::make_array();
  // Indices go out in the order given, duplicates included; an empty list still writes an empty
  // array.
  for (const std::int32_t index : message.track_indices) indices.push_back(JsonValue(index));
  payload.set("track_indices", std::move(indices));
  payload.set("master", JsonValue(message.master));
  payload.set("selected", JsonValue(message.selected));
  return dump_message("vu_subscription", message.seq, std::move(payload));
}

// Combines the version members of a hello with the session_id and the token, so one message both
// introduces the client and names its earlier session.
std::string encode_request(const ReconnectMessage& message) {
  JsonValue payload = JsonValue::make_object();
  payload.set("client_version", JsonValue(message.client_version));
  payload.set("protocol_version", JsonValue(message.protocol_version));
  payload.set("session_id", JsonValue(message.session_id));
  payload.set("reconnect_token", JsonValue(message.reconnect_token));
  return dump_message("reconnect", message.seq, std::move(payload));
}

std::string encode_request(const DownloadX32BinaryMessage& message) {
  JsonValue payload = JsonValue::make_object();
  // Unlike session_payload, this drops an empty id. If both strings are empty the message still
  // goes out with an empty payload, so the caller must supply at least one.
  if (!message.session_id.empty()) payload.set("session_id", JsonValue(message.session_id));
  if (!message.update_token.empty()) {
    payload.set("update_token", JsonValue(message.update_token));
  }
  return dump_message("download_x32_binary", message.seq, std::move(payload));
}

std::string encode_request(const ChannelControlMessage& message) {
  // Comparing with a default-constructed record means a changed default in the record also changes
  // which integers are omitted, with no edit here.
  const ChannelControlMessage defaults;
  JsonValue payload = session_payload(message.session_id);
  // The server reads "track_index" as unsigned; the master (-1) travels as 4294967295.
  payload.set("track_index", JsonValue(static_cast<std::uint32_t>(message.track_index)));
  payload.set("control", JsonValue(message.control));
  payload.set("value", JsonValue(message.value));
  // This flag and is_db are tested directly instead of against `defaults`, so a new default for
  // either one needs a matching change here.
  if (!message.ack) payload.set("ack", JsonValue(false));
  set_unless_default(payload, "send_index", message.send_index, defaults.send_index);
  set_unless_default(payload, "fx_index", message.fx_index, defaults.fx_index);
  set_unless_default(payload, "fx_param_index", message.fx_param_index, defaults.fx_param_index);
  if (message.is_db) payload.set("is_db", JsonValue(true));
  set_unless_default(payload, "eq_band_type", message.eq_band_type, defaults.eq_band_type);
  set_unless_default(payload, "eq_band_index", message.eq_band_index, defaults.eq_band_index);
  set_unless_default(payload, "eq_param_type", message.eq_param_type, defaults.eq_param_type);
  // Passes through the integer helper like its neighbours, so it is written as a number, not as
  // true or false.
  set_unless_default(payload, "eq_enabled", message.eq_enabled, defaults.eq_enabled);
  set_unless_default(payload, "eq_ui_type", message.eq_ui_type, defaults.eq_ui_type);
  return dump_message("channel_control", message.seq, std::move(payload));
}

std::string encode_request(const TransportActionMessage& message) {
  JsonValue payload = session_payload(message.session_id);
  payload.set("action", JsonValue(message.action));
  return dump_message("transport_action", message.seq, std::move(payload));
}

// The type sits beside the other members at the top level, and there is no sequence number.
std::string encode_request(const DiscoveryRequest& message) {
  JsonValue request = JsonValue::make_object();
  request.set("type", JsonValue("discover"));
  request.set("request_id", JsonValue(message.request_id));
  request.set("protocol_version", JsonValue(message.protocol_version));
  return request.dump();
}

}  // namespace tallywick
