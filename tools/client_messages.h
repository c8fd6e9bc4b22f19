#pragma once

// The messages a console sends, built from the same records the server parses them into, so
// that what the console writes and what the server reads cannot drift apart. Each returns the
// compact JSON text of one message (a frame body; the discovery request is a bare datagram).

#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol.h"

namespace tallywick {

std::string_view detail_mode_text(SnapshotDetailMode mode);
std::optional<SnapshotDetailMode> detail_mode_from_text(std::string_view text);

std::string encode_request(const HelloMessage& message);
std::string encode_request(const KeepaliveMessage& message);
std::string encode_request(const RequestSnapshotMessage& message);
std::string encode_request(const SnapshotAckMessage& message);
std::string encode_request(const DetailSubscriptionMessage& message);
std::string encode_request(const VuSubscriptionMessage& message);
std::string encode_request(const ReconnectMessage& message);
// Writes only the non-empty ones of "session_id" and "update_token" (the server needs one).
std::string encode_request(const DownloadX32BinaryMessage& message);
// Writes the optional members only when they differ from the record's defaults.
std::string encode_request(const ChannelControlMessage& message);
std::string encode_request(const TransportActionMessage& message);
std::string encode_request(const DiscoveryRequest& message);

}  // namespace tallywick
