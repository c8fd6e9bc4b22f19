#pragma once

// The console wire protocol: frame layout, the inbound message records and their parsers, and the
// builders of every reply. All functions are pure and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/channel_control.h"

namespace tallywick {

class JsonValue;

inline constexpr std::int32_t kProtocolVersion = 16;
inline constexpr std::string_view kServiceName = "TALLYWICK";
// The server version that hello, reconnect and discovery replies carry. Consoles may compare it,
// so it is part of the protocol and stays as it is whatever the release's own version.
inline constexpr std::string_view kServerVersion = "0.10.3";
inline constexpr std::int64_t kKeepaliveIntervalMs = 1000;
inline constexpr std::int64_t kDeadLinkTimeoutMs = 5000;

// A TCP frame is a 4-byte big-endian body length followed by the body; receivers accept bodies of
// 1 to kMaxFrameLength bytes.
inline constexpr std::size_t kFrameHeaderBytes = 4;
inline constexpr std::uint32_t kMaxFrameLength = 2'097'152;
// Discovery datagrams carry bare JSON; a receiver reads at most this many bytes of one.
inline constexpr std::size_t kMaxDiscoveryDatagramBytes = 4096;

inline constexpr std::size_t kMaxVuTrackIndices = 24;
inline constexpr std::int32_t kMaxVuTrackIndex = 127;

enum class SnapshotDetailMode : std::uint8_t { mixer = 0, sends = 1, fx = 2 };

struct HelloMessage {
  std::uint64_t seq = 0;
  std::int32_t protocol_version = 0;
  std::string client_version;

  bool operator==(const HelloMessage&) const = default;
};

struct KeepaliveMessage {
  std::uint64_t seq = 0;
  std::string session_id;

  bool operator==(const KeepaliveMessage&) const = default;
};

struct RequestSnapshotMessage {
  std::uint64_t seq = 0;
  std::string session_id;
  // Empty: answer at the connection's current detail subscription.
  std::optional<SnapshotDetailMode> detail;

  bool operator==(const RequestSnapshotMessage&) const = default;
};

struct SnapshotAckMessage {
  std::uint64_t seq = 0;
  std::string session_id;
  std::uint64_t snapshot_id = 0;

  bool operator==(const SnapshotAckMessage&) const = default;
};

struct DetailSubscriptionMessage {
  std::uint64_t seq = 0;
  std::string session_id;
  SnapshotDetailMode detail = SnapshotDetailMode::mixer;

  bool operator==(const DetailSubscriptionMessage&) const = default;
};

struct VuSubscriptionMessage {
  std::uint64_t seq = 0;
  std::string session_id;
  std::vector<std::int32_t> track_indices;  // ascending, unique, each 0..kMaxVuTrackIndex
  bool master = false;
  bool selected = false;

  bool operator==(const VuSubscriptionMessage&) const = default;
};

struct ReconnectMessage {
  std::uint64_t seq = 0;
  std::int32_t protocol_version = 0;
  std::string client_version;
  std::string session_id;
  std::string reconnect_token;

  bool operator==(const ReconnectMessage&) const = default;
};

struct DownloadX32BinaryMessage {
  std::uint64_t seq = 0;
  std::string session_id;
  std::string update_token;

  bool operator==(const DownloadX32BinaryMessage&) const = default;
};

// The control's own fields come from ChannelControl; the message adds its envelope and whether
// the console wants an acknowledgement.
struct ChannelControlMessage : ChannelControl {
  std::uint64_t seq = 0;
  std::string session_id;
  bool ack = true;

  bool operator==(const ChannelControlMessage&) const = default;
};

struct TransportActionMessage {
  std::uint64_t seq = 0;
  std::string session_id;
  std::string action;

  bool operator==(const TransportActionMessage&) const = default;
};

struct DiscoveryRequest {
  std::uint64_t request_id = 0;
  std::int32_t protocol_version = 0;

  bool operator==(const DiscoveryRequest&) const = default;
};

// Describes the update binary that can be handed to a console whose protocol does not match.
struct X32UpdateInfo {
  bool available = false;
  std::string filename;
  std::uint64_t size_bytes = 0;
  std::uint64_t mtime_unix_ms = 0;

  bool operator==(const X32UpdateInfo&) const = default;
};

// Any inbound TCP message, as the record of its type.
using InboundRecord =
    std::variant<SnapshotAckMessage, HelloMessage, KeepaliveMessage, RequestSnapshotMessage,
                 DetailSubscriptionMessage, VuSubscriptionMessage, ReconnectMessage,
                 DownloadX32BinaryMessage, ChannelControlMessage, TransportActionMessage>;

// Framing and envelope.
std::string frame_json(std::string_view text);
// The same frame appended to `out` (a reused buffer keeps its capacity).
void append_frame(std::string& out, std::string_view text);
bool protocol_version_matches(std::int32_t version);

// Inbound messages: each returns the record when `text` is that message with every required
// member, and nothing otherwise. They never throw and never log.
std::optional<HelloMessage> parse_hello(std::string_view text);
std::optional<KeepaliveMessage> parse_keepalive(std::string_view text);
std::optional<RequestSnapshotMessage> parse_request_snapshot(std::string_view text);
std::optional<SnapshotAckMessage> parse_snapshot_ack(std::string_view text);
std::optional<DetailSubscriptionMessage> parse_detail_subscription(std::string_view text);
std::optional<VuSubscriptionMessage> parse_vu_subscription(std::string_view text);
std::optional<ReconnectMessage> parse_reconnect(std::string_view text);
std::optional<DownloadX32BinaryMessage> parse_download_x32_binary(std::string_view text);
std::optional<ChannelControlMessage> parse_channel_control(std::string_view text);
std::optional<TransportActionMessage> parse_transport_action(std::string_view text);
// Parses the text once and hands it to the parser of its "type": the record exactly when that
// message's parser above would accept the text, nothing otherwise (unknown or missing "type",
// malformed JSON, a message of a known type with missing or wrong members).
std::optional<InboundRecord> parse_inbound(std::string_view text);
// The same, parsing into `document`, whose storage is reused from one frame to the next.
std::optional<InboundRecord> parse_inbound(std::string_view text, JsonValue& document);
// The discovery request is bare JSON (no envelope), one per UDP datagram.
std::optional<DiscoveryRequest> parse_discovery_request(std::string_view text);

// Handshake, session and discovery replies.
std::string make_x32_update_json(const X32UpdateInfo& info);
std::string make_hello_ack(const HelloMessage& hello, bool accepted, std::string_view reason,
                           std::string_view session_id, std::string_view reconnect_token,
                           std::string_view update_token, const X32UpdateInfo& update_info);
std::string make_keepalive_ack(const KeepaliveMessage& keepalive, bool accepted,
                               const X32UpdateInfo& update_info);
std::string make_reconnect_ack(const ReconnectMessage& reconnect, bool accepted,
                               std::string_view reason);
std::string make_download_x32_binary_ack(const DownloadX32BinaryMessage& request, bool accepted,
                                         std::string_view reason, const X32UpdateInfo& update_info,
                                         std::string_view content_base64);
std::string make_discovery_response(const DiscoveryRequest& request, std::string_view session_id,
                                    bool connected, std::uint16_t tcp_port,
                                    const X32UpdateInfo& update_info);

// Command acknowledgements.
std::string make_channel_control_ack(const ChannelControlMessage& control, bool accepted,
                                     std::string_view reason, std::uint64_t revision);
std::string make_transport_action_ack(const TransportActionMessage& action, bool accepted,
                                      std::string_view reason);
// The same texts appended to `out`, for a connection that writes into one reused buffer.
void write_channel_control_ack(std::string& out, const ChannelControlMessage& control,
                               bool accepted, std::string_view reason, std::uint64_t revision);
void write_transport_action_ack(std::string& out, const TransportActionMessage& action,
                                bool accepted, std::string_view reason);

}  // namespace tallywick
