// Feeds arbitrary bytes to parse_inbound, the one entry point the connection uses, and checks what
// an accepted message promises: the record is the one its own message parser gives (and no other
// parser accepts the text), a text parse_inbound refuses is refused by every parser, VU track
// lists are sorted, unique and in range, and the reply written from the record is valid JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "json/json_value.h"
#include "net/framed_io.h"
#include "protocol/protocol.h"

namespace {

using namespace tallywick;

// Aborts rather than asserts, so the checks stay active with NDEBUG and the fuzzer records the
// input as a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

void require_json(const std::string& text) { require(JsonValue::parse(text).has_value()); }

// Constant, so the replies depend on the fuzz input alone and a failing input fails again when
// replayed.
const X32UpdateInfo kInfo{.available = true, .filename = "tallywick", .size_bytes = 3,
                          .mtime_unix_ms = 1};

// The record's own parser must give the same record.
template <typename Record>
void require_same(std::optional<Record> (*parse)(std::string_view), std::string_view text,
                  const Record& record) {
  // Parses the text a second time and compares whole records, so a field that parse_inbound filled
  // differently fails as well as a refusal.
  const std::optional<Record> parsed = parse(text);
  require(parsed.has_value() && *parsed == record);
}

// Visitor for the record parse_inbound returned, with the overload chosen by the type it holds. A
// new record type needs an overload here and a term in tcp_parsers_accepting. The text is a view
// of the fuzzer's buffer and is valid only during the current call.
struct CheckRecord {
  std::string_view text;

  void operator()(const HelloMessage& m) const {
    require_same(parse_hello, text, m);
    // One refusal and one acceptance are written from the same message, so both forms of the reply
    // are tried with its arbitrary contents.
    require_json(make_hello_ack(m, false, "protocol_version_mismatch", "", "", "update-1", kInfo));
    require_json(make_hello_ack(m, true, "", "session-1", "reconnect-1", "", kInfo));
  }
  void operator()(const KeepaliveMessage& m) const {
    require_same(parse_keepalive, text, m);
    require_json(make_keepalive_ack(m, false, kInfo));
  }
  void operator()(const RequestSnapshotMessage& m) const {
    require_same(parse_request_snapshot, text, m);
    // The detail may be absent; only a present value has to be within range.
    require(!m.detail || *m.detail <= SnapshotDetailMode::fx);
  }
  void operator()(const SnapshotAckMessage& m) const { require_same(parse_snapshot_ack, text, m); }
  void operator()(const DetailSubscriptionMessage& m) const {
    require_same(parse_detail_subscription, text, m);
    require(m.detail <= SnapshotDetailMode::fx);
  }
  void operator()(const VuSubscriptionMessage& m) const {
    require_same(parse_vu_subscription, text, m);
    const auto& indices = m.track_indices;
    require(indices.size() <= kMaxVuTrackIndices);
    // The order is checked first because adjacent_find sees only equal neighbours: 3, 5, 3 would
    // pass it but is not sorted, while 3, 3, 5 is sorted and is caught by it.
    require(std::is_sorted(indices.begin(), indices.end()));
    require(std::adjacent_find(indices.begin(), indices.end()) == indices.end());
    for (const std::int32_t index : indices) require(index >= 0 && index <= kMaxVuTrackIndex);
  }
  void operator()(const ReconnectMessage& m) const {
    require_same(parse_reconnect, text, m);
    require_json(make_reconnect_ack(m, false, "unknown_session"));
  }
  void operator()(const DownloadX32BinaryMessage& m) const {
    require_same(parse_download_x32_binary, text, m);
    require_json(make_download_x32_binary_ack(m, true, "", kInfo, "AA=="));
  }
  void operator()(const ChannelControlMessage& m) const {
    require_same(parse_channel_control, text, m);
    require_json(make_channel_control_ack(m, false, "invalid_control", 0));
    // A string that has held other text and was then cleared must give the same reply as a fresh
    // one.
    std::string reused = "stale text";
    reused.clear();
    write_channel_control_ack(reused, m, true, "", 7);
    require(reused == make_channel_control_ack(m, true, "", 7));
  }
  void operator()(const TransportActionMessage& m) const {
    require_same(parse_transport_action, text, m);
    require_json(make_transport_action_ack(m, false, "invalid_action"));
  }
};

// Counts the accepting parsers by adding their bools as integers. Each parser runs on every call,
// with no stop at the first match, so an overlap shows up as 2 or more.
int tcp_parsers_accepting(std::string_view text) {
  return parse_hello(text).has_value() + parse_keepalive(text).has_value() +
         parse_request_snapshot(text).has_value() + parse_snapshot_ack(text).has_value() +
         parse_detail_subscription(text).has_value() + parse_vu_subscription(text).has_value() +
         parse_reconnect(text).has_value() + parse_download_x32_binary(text).has_value() +
         parse_channel_control(text).has_value() + parse_transport_action(text).has_value();
}

}  // namespace

// Puts the same bytes through three checks in turn: as an inbound message, as a discovery request
// and as a frame.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<InboundRecord> record = parse_inbound(text);
  if (record) {
    std::visit(CheckRecord{text}, *record);
    // CheckRecord has already shown that the record's own parser accepts the text, so a count of 1
    // rules out all the others.
    require(tcp_parsers_accepting(text) == 1);
  } else {
    require(tcp_parsers_accepting(text) == 0);
  }

  if (const auto request = parse_discovery_request(text)) {
    // The two kinds of message must not overlap: a text accepted as a discovery request may not
    // also be an inbound record.
    require(!record);
    require_json(make_discovery_response(*request, "none", false, 9327, kInfo));
  }

  // The size check keeps substr and the four-byte read below within the input. An input of exactly
  // kFrameHeaderBytes gives an empty payload, whose header must decode to 0.
  if (size >= kFrameHeaderBytes) {
    const std::string frame = frame_json(text.substr(kFrameHeaderBytes));
    const auto prefix = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(frame.data()), kFrameHeaderBytes);
    require(decode_big_endian_length(prefix.first<4>()) == size - kFrameHeaderBytes);
    // Decodes the raw input bytes as a length, so values that frame_json would not produce are
    // tried too. The result is dropped; the call only has to return.
    decode_big_endian_length(std::span<const std::uint8_t, 4>(data, 4));
  }
  return 0;
}
