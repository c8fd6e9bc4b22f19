/*
 * Turns the console's JSON texts into typed message records, or into an empty optional when a text
 * does not parse, names another type or breaks its message's rules. parse_inbound finds the reader
 * for the text's "type" in kInboundReaders; the parse functions for a single type check for that
 * name and then call the same reader, so both routes apply the same rules. The discovery request
 * stands apart: it has no payload object and no entry in the table. No state is kept between
 * calls.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "model/utf8_text.h"
#include "protocol/protocol.h"

// Every member is read through an accessor with a default, so a member of the wrong kind is
// accepted unless the message's rules check its kind; only presence is required.

namespace tallywick {
namespace {

// Wider integers are stored by keeping their low 32 bits; this is how the console addresses
// the master track as track index 4294967295 (-1).
std::int32_t low_32_bits(std::uint64_t value) {
  // The unsigned cast drops the upper half and the signed cast reinterprets the rest: 4294967295
  // becomes -1, and 4294967301 (2^32 + 5) becomes 5.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Numbers beyond the signed 64-bit range (integers from 2^63 up, floating numbers as large) are
// the range of the echoed "seq" and "request_id" only. Any other field holding one is a malformed
// message, as such a number was before it could be read at all; reading it instead would turn
// 2^64 - 1 into -1, the master track, and 2^63 into the pan -1.
bool beyond_signed_64(const JsonValue& value) {
  // 2^63 is exact as a double, whereas 2^63 - 1 would be rounded up to it. That is why the upper
  // bound below is tested with a strict "less than", while -2^63 itself is still in range.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (value.kind() == JsonValue::Kind::integer) {
    // A negative integer reads as 0 when asked for unsigned, so it passes this test; only integers
    // from 2^63 up are caught.
    return value.as_uint64(0) >
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  if (value.kind() == JsonValue::Kind::floating) {
    const double number = value.as_double(0.0);
    // Written as a negated range test so that not-a-number, for which both comparisons are false,
    // also counts as out of range.
    return !(number >= -kTwoPow63 && number < kTwoPow63);
  }
  // A member that is no number is not refused here; the caller's accessor replaces it with its
  // default.
  return false;
}

// A 32-bit field: the low 32 bits of the signed value (a non-number reads as 0); empty when the
// number is beyond the signed 64-bit range.
std::optional<std::int32_t> read_int32(const JsonValue& value) {
  if (beyond_signed_64(value)) return std::nullopt;
  // Read as signed, so that negative values survive: -1 becomes 2^64 - 1, whose low 32 bits are -1
  // again. A value that fits 64 bits but not 32 is wrapped, not refused.
  return low_32_bits(static_cast<std::uint64_t>(value.as_int64(0)));
}

// "track_index" is read unsigned, so that a negative index reads as 0, never as the master track.
std::optional<std::int32_t> read_track_index(const JsonValue& value) {
  if (beyond_signed_64(value)) return std::nullopt;
  // Read as unsigned, 4294967295 gives -1 (the master track), while a plain -1 gives 0.
  return low_32_bits(value.as_uint64(0));
}

// The console's texts come back in replies (session ids, control and action names, its version);
// bytes that are no UTF-8, or a lone surrogate escape, must not make those replies ill-formed.
std::string read_string(const JsonValue& value) {
  // A member that is no string becomes the empty text, which passes the check below as it is.
  std::string text = value.as_string("");
  if (is_valid_utf8(text)) return text;  // the common case: no second copy on a fader move
  std::string mended;
  assign_valid_utf8(mended, text);
  return mended;
}

bool message_type_is(const JsonValue& root, std::string_view type) {
  // A missing "type", or one that is not a string, matches nothing; the comparison is exact,
  // including case.
  const JsonValue* member = root.find("type");
  return member != nullptr && member->is_string() && member->as_string("") == type;
}

// The root of `text` when it parses and names `type`.
std::optional<JsonValue> parse_typed_root(std::string_view text, std::string_view type) {
  std::optional<JsonValue> root = JsonValue::parse(text);
  if (!root || !message_type_is(*root, type)) return std::nullopt;
  return root;
}

// "seq" is never required; a negative or non-numeric one reads as 0.
std::uint64_t read_seq(const JsonValue& root) {
  const JsonValue* seq = root.find("seq");
  // There is no range check here, since the record keeps the full unsigned range: 2^64 - 1 comes
  // through whole and can be echoed unchanged.
  return seq != nullptr ? seq->as_uint64(0) : 0;
}

// An optional integer member replaces the record default only when present; a present member
// of the wrong kind reads as 0. False when it holds a number beyond the field's range.
bool read_optional_int32(const JsonValue& payload, std::string_view key, std::int32_t& field) {
  const JsonValue* member = payload.find(key);
  if (member == nullptr) return true;
  const std::optional<std::int32_t> value = read_int32(*member);
  if (!value) return false;
  // Assigned only once the number is known to be in range, so a refusal leaves the field at its
  // default.
  field = *value;
  return true;
}

void read_optional_bool(const JsonValue& payload, std::string_view key, bool& field) {
  // An absent member keeps the record's default, but a present one that is no boolean sets the
  // field to false, even where the default is true.
  if (const JsonValue* member = payload.find(key)) field = member->as_bool(false);
}

// A non-string reads as the empty string, which names no mode.
std::optional<SnapshotDetailMode> read_detail_mode(const JsonValue& value) {
  const std::string name = read_string(value);
  if (name == "mixer") return SnapshotDetailMode::mixer;
  if (name == "sends") return SnapshotDetailMode::sends;
  if (name == "fx") return SnapshotDetailMode::fx;
  return std::nullopt;
}

// Accepts an array of at most kMaxVuTrackIndices numbers, each from 0 to kMaxVuTrackIndex and none
// twice, and returns them in ascending order. One bad element refuses the whole list. An empty
// array is valid and gives an empty list.
std::optional<std::vector<std::int32_t>> read_vu_track_indices(const JsonValue& value) {
  // The size is checked before the reserve below, so the length of the console's list cannot drive
  // an allocation beyond the limit.
  if (!value.is_array() || value.items().size() > kMaxVuTrackIndices) return std::nullopt;
  std::vector<std::int32_t> indices;
  indices.reserve(value.items().size());
  for (const JsonValue& element : value.items()) {
    if (!element.is_number()) return std::nullopt;
    // The default of -1 lies outside the accepted range, so a number that falls back to it is
    // refused by the next check instead of passing as track 0. The range is tested on the 64-bit
    // value, before the cast could wrap it.
    const std::int64_t index = element.as_int64(-1);
    if (index < 0 || index > kMaxVuTrackIndex) return std::nullopt;
    indices.push_back(static_cast<std::int32_t>(index));
  }
  // Sorting puts equal indices side by side, which adjacent_find relies on: [7, 2, 7] becomes [2,
  // 7, 7] and is refused, while [7, 2] comes back as [2, 7].
  std::sort(indices.begin(), indices.end());
  if (std::adjacent_find(indices.begin(), indices.end()) != indices.end()) return std::nullopt;
  return indices;
}

// The readers below take a root already known to carry the message's "type"; each applies
// its message's rules to the rest.

std::optional<HelloMessage> read_hello(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* client_version = payload->find("client_version");
  const JsonValue* protocol_version = payload->find("protocol_version");
  if (client_version == nullptr || protocol_version == nullptr) return std::nullopt;

  const std::optional<std::int32_t> version = read_int32(*protocol_version);
  if (!version) return std::nullopt;

  HelloMessage message;
  message.seq = read_seq(root);
  message.protocol_version = *version;
  message.client_version = read_string(*client_version);
  return message;
}

std::optional<KeepaliveMessage> read_keepalive(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* session_id = payload->find("session_id");
  if (session_id == nullptr) return std::nullopt;

  KeepaliveMessage message;
  message.seq = read_seq(root);
  message.session_id = read_string(*session_id);
  return message;
}

// "detail" may be left out, which keeps the record's default. When present it must name a known
// mode: an unknown name refuses the whole request rather than falling back to the default.
std::optional<RequestSnapshotMessage> read_request_snapshot(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* session_id = payload->find("session_id");
  if (session_id == nullptr) return std::nullopt;

  RequestSnapshotMessage message;
  if (const JsonValue* detail = payload->find("detail")) {
    message.detail = read_detail_mode(*detail);
    if (!message.detail) return std::nullopt;
  }
  message.seq = read_seq(root);
  message.session_id = read_string(*session_id);
  return message;
}

std::optional<SnapshotAckMessage> read_snapshot_ack(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* session_id = payload->find("session_id");
  const JsonValue* snapshot_id = payload->find("snapshot_id");
  if (session_id == nullptr || snapshot_id == nullptr) return std::nullopt;
  // The field is 64 bits wide, yet numbers from 2^63 up are refused, as the echo-only range is
  // reserved for "seq" and "request_id". A negative or non-numeric id is accepted and reads as 0.
  if (beyond_signed_64(*snapshot_id)) return std::nullopt;

  SnapshotAckMessage message;
  message.seq = read_seq(root);
  message.session_id = read_string(*session_id);
  message.snapshot_id = snapshot_id->as_uint64(0);
  return message;
}

// Unlike in a snapshot request, "detail" is required here, and it must name a known mode.
std::optional<DetailSubscriptionMessage> read_detail_subscription(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* session_id = payload->find("session_id");
  const JsonValue* detail = payload->find("detail");
  if (session_id == nullptr || detail == nullptr) return std::nullopt;
  const std::optional<SnapshotDetailMode> mode = read_detail_mode(*detail);
  if (!mode) return std::nullopt;

  DetailSubscriptionMessage message;
  message.seq = read_seq(root);
  message.session_id = read_string(*session_id);
  message.detail = *mode;
  return message;
}

// This reader checks kinds where others fall back to defaults. "master" must be present and
// boolean; "selected" may be missing, which means false, but must be boolean when present. With
// "master":1 the message is refused, not read as false.
std::optional<VuSubscriptionMessage> read_vu_subscription(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* session_id = payload->find("session_id");
  const JsonValue* track_indices = payload->find("track_indices");
  const JsonValue* master = payload->find("master");
  if (session_id == nullptr || track_indices == nullptr || master == nullptr) return std::nullopt;
  if (!master->is_bool()) return std::nullopt;
  const JsonValue* selected = payload->find("selected");
  if (selected != nullptr && !selected->is_bool()) return std::nullopt;
  // The list is checked before the record is built, so a record is never returned with only part
  // of the requested tracks.
  std::optional<std::vector<std::int32_t>> indices = read_vu_track_indices(*track_indices);
  if (!indices) return std::nullopt;

  VuSubscriptionMessage message;
  message.seq = read_seq(root);
  message.session_id = read_string(*session_id);
  message.track_indices = std::move(*indices);
  message.master = master->as_bool(false);
  message.selected = selected != nullptr && selected->as_bool(false);
  return message;
}

// All four members must be present, but only the version's range can refuse them after that. An
// empty or non-string session id or token still yields a message; comparing them with the
// session's real values is left to the caller.
std::optional<ReconnectMessage> read_reconnect(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* client_version = payload->find("client_version");
  const JsonValue* session_id = payload->find("session_id");
  const JsonValue* reconnect_token = payload->find("reconnect_token");
  const JsonValue* protocol_version = payload->find("protocol_version");
  if (client_version == nullptr || session_id == nullptr || reconnect_token == nullptr ||
      protocol_version == nullptr) {
    return std::nullopt;
  }
  const std::optional<std::int32_t> version = read_int32(*protocol_version);
  if (!version) return std::nullopt;

  ReconnectMessage message;
  message.seq = read_seq(root);
  message.protocol_version = *version;
  message.client_version = read_string(*client_version);
  message.session_id = read_string(*session_id);
  message.reconnect_token = read_string(*reconnect_token);
  return message;
}

std::optional<DownloadX32BinaryMessage> read_download_x32_binary(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  // A console without a session authorises the download with its update token instead.
  const JsonValue* session_id = payload->find("session_id");
  const JsonValue* update_token = payload->find("update_token");
  if (session_id == nullptr && update_token == nullptr) return std::nullopt;

  DownloadX32BinaryMessage message;
  message.seq = read_seq(root);
  // Both members may be present, and then both are handed on. An absent one leaves its field at
  // the record's default.
  if (session_id != nullptr) message.session_id = read_string(*session_id);
  if (update_token != nullptr) message.update_token = read_string(*update_token);
  return message;
}

// Four members are required; the flags and the EQ, send and FX addressing are optional and keep
// the record's defaults when absent. The control's name is passed on without being checked against
// a list, so an unknown name still yields a message.
std::optional<ChannelControlMessage> read_channel_control(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* session_id = payload->find("session_id");
  const JsonValue* track_index = payload->find("track_index");
  const JsonValue* control = payload->find("control");
  const JsonValue* value = payload->find("value");
  if (session_id == nullptr || track_index == nullptr || control == nullptr || value == nullptr) {
    return std::nullopt;
  }

  // The two numbers treat negatives differently: with "track_index":-1 and "value":-1 the track
  // becomes 0 while the value stays -1.
  const std::optional<std::int32_t> track = read_track_index(*track_index);
  const std::optional<std::int32_t> number = read_int32(*value);
  if (!track || !number) return std::nullopt;

  ChannelControlMessage message;
  message.seq = read_seq(root);
  message.session_id = read_string(*session_id);
  message.track_index = *track;
  message.control = read_string(*control);
  message.value = *number;
  read_optional_bool(*payload, "ack", message.ack);
  read_optional_bool(*payload, "is_db", message.is_db);
  // The chain stops at the first number out of range. Fields read before it are already set by
  // then, which has no effect because the whole message is dropped below.
  const bool in_range = read_optional_int32(*payload, "eq_band_type", message.eq_band_type) &&
                        read_optional_int32(*payload, "eq_band_index", message.eq_band_index) &&
                        read_optional_int32(*payload, "eq_param_type", message.eq_param_type) &&
                        read_optional_int32(*payload, "eq_enabled", message.eq_enabled) &&
                        read_optional_int32(*payload, "eq_ui_type", message.eq_ui_type) &&
                        read_optional_int32(*payload, "send_index", message.send_index) &&
                        read_optional_int32(*payload, "fx_index", message.fx_index) &&
                        read_optional_int32(*payload, "fx_param_index", message.fx_param_index);
  if (!in_range) return std::nullopt;
  return message;
}

// The action's name is not compared with any list, so an unknown action still yields a message,
// and refusing it is up to the caller.
std::optional<TransportActionMessage> read_transport_action(const JsonValue& root) {
  const JsonValue* payload = root.find("payload");
  if (payload == nullptr) return std::nullopt;
  const JsonValue* session_id = payload->find("session_id");
  const JsonValue* action = payload->find("action");
  if (session_id == nullptr || action == nullptr) return std::nullopt;

  TransportActionMessage message;
  message.seq = read_seq(root);
  message.session_id = read_string(*session_id);
  message.action = read_string(*action);
  return message;
}

// One reader per "type" name.
struct InboundReader {
  // Views a string literal from the table below, so it stays valid for the whole run.
  std::string_view type;
  // A plain function pointer is enough because the lambdas in the table capture nothing; this also
  // lets the table be constexpr.
  std::optional<InboundRecord> (*read)(const JsonValue& root);
};

// Wraps a reader's own message type in the shared InboundRecord and passes an empty result through
// as empty. This gives the table's entries one signature although each reader returns a different
// type.
template <typename Message>
std::optional<InboundRecord> as_inbound(std::optional<Message> message) {
  if (!message) return std::nullopt;
  return InboundRecord(std::move(*message));
}

// A new message type needs its reader and an entry here, or parse_inbound refuses it. The names
// are distinct, so their order does not affect the result. "discover" is not listed and is
// accepted only by parse_discovery_request.
constexpr InboundReader kInboundReaders[] = {
    {"hello", [](const JsonValue& root) { return as_inbound(read_hello(root)); }},
    {"keepalive", [](const JsonValue& root) { return as_inbound(read_keepalive(root)); }},
    {"request_snapshot",
     [](const JsonValue& root) { return as_inbound(read_request_snapshot(root)); }},
    {"snapshot_ack", [](const JsonValue& root) { return as_inbound(read_snapshot_ack(root)); }},
    {"detail_subscription",
     [](const JsonValue& root) { return as_inbound(read_detail_subscription(root)); }},
    {"vu_subscription",
     [](const JsonValue& root) { return as_inbound(read_vu_subscription(root)); }},
    {"reconnect", [](const JsonValue& root) { return as_inbound(read_reconnect(root)); }},
    {"download_x32_binary",
     [](const JsonValue& root) { return as_inbound(read_download_x32_binary(root)); }},
    {"channel_control",
     [](const JsonValue& root) { return as_inbound(read_channel_control(root)); }},
    {"transport_action",
     [](const JsonValue& root) { return as_inbound(read_transport_action(root)); }},
};

std::optional<InboundRecord> read_inbound(const JsonValue& root) {
  const JsonValue* type = root.find("type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  const std::string name = type->as_string("");
  for (const InboundReader& reader : kInboundReaders) {
    // The first entry with this name decides: if its reader refuses the message, that empty result
    // is returned and no other entry is tried.
    if (reader.type == name) return reader.read(root);
  }
  return std::nullopt;
}

}  // namespace

// Parses the text once, whatever its type, so the caller need not know the type beforehand or try
// the single-type functions in turn.
std::optional<InboundRecord> parse_inbound(std::string_view text) {
  const std::optional<JsonValue> root = JsonValue::parse(text);
  return root ? read_inbound(*root) : std::nullopt;
}

// Gives the same result as the overload above, but builds the tree in the caller's document. That
// document is read only when parse_into reports success; after a failure its content is not looked
// at here.
std::optional<InboundRecord> parse_inbound(std::string_view text, JsonValue& document) {
  return JsonValue::parse_into(text, document) ? read_inbound(document) : std::nullopt;
}

// This and the single-type functions after it work alike: parse_typed_root parses the text and
// checks the type, then the shared reader applies the rules. An empty result does not tell a
// malformed text from a different type or a broken rule.
std::optional<HelloMessage> parse_hello(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "hello");
  return root ? read_hello(*root) : std::nullopt;
}

std::optional<KeepaliveMessage> parse_keepalive(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "keepalive");
  return root ? read_keepalive(*root) : std::nullopt;
}

std::optional<RequestSnapshotMessage> parse_request_snapshot(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "request_snapshot");
  return root ? read_request_snapshot(*root) : std::nullopt;
}

std::optional<SnapshotAckMessage> parse_snapshot_ack(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "snapshot_ack");
  return root ? read_snapshot_ack(*root) : std::nullopt;
}

std::optional<DetailSubscriptionMessage> parse_detail_subscription(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "detail_subscription");
  return root ? read_detail_subscription(*root) : std::nullopt;
}

std::optional<VuSubscriptionMessage> parse_vu_subscription(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "vu_subscription");
  return root ? read_vu_subscription(*root) : std::nullopt;
}

std::optional<ReconnectMessage> parse_reconnect(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "reconnect");
  return root ? read_reconnect(*root) : std::nullopt;
}

std::optional<DownloadX32BinaryMessage> parse_download_x32_binary(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "download_x32_binary");
  return root ? read_download_x32_binary(*root) : std::nullopt;
}

std::optional<ChannelControlMessage> parse_channel_control(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "channel_control");
  return root ? read_channel_control(*root) : std::nullopt;
}

std::optional<TransportActionMessage> parse_transport_action(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "transport_action");
  return root ? read_transport_action(*root) : std::nullopt;
}

// The members are looked up on the root itself, as this request carries no payload object; both
// must be present.
std::optional<DiscoveryRequest> parse_discovery_request(std::string_view text) {
  const std::optional<JsonValue> root = parse_typed_root(text, "discover");
  if (!root) return std::nullopt;
  const JsonValue* request_id = root->find("request_id");
  const JsonValue* protocol_version = root->find("protocol_version");
  if (request_id == nullptr || protocol_version == nullptr) return std::nullopt;

  const std::optional<std::int32_t> version = read_int32(*protocol_version);
  if (!version) return std::nullopt;

  DiscoveryRequest request;
  // Read without the signed range check, because the id may use the full unsigned range. A
  // negative or non-numeric id reads as 0 and does not refuse the request.
  request.request_id = request_id->as_uint64(0);
  request.protocol_version = *version;
  return request;
}

}  // namespace tallywick
