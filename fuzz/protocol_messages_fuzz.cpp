// Feeds arbitrary bytes to every inbound message parser and checks what an accepted message
// promises: at most one parser takes a frame, VU track lists are sorted, unique and in range,
// and the reply built from the record is valid JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "net/framed_io.h"
#include "protocol/protocol.h"

namespace {

using namespace tallywick;

void require(bool condition) {
  if (!condition) std::abort();
}

void require_json(const std::string& text) { require(JsonValue::parse(text).has_value()); }

void check_vu_subscription(const VuSubscriptionMessage& message) {
  const auto& indices = message.track_indices;
  require(indices.size() <= kMaxVuTrackIndices);
  require(std::is_sorted(indices.begin(), indices.end()));
  require(std::adjacent_find(indices.begin(), indices.end()) == indices.end());
  for (const std::int32_t index : indices) require(index >= 0 && index <= kMaxVuTrackIndex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const X32UpdateInfo info{.available = true, .filename = "tallywick", .size_bytes = size,
                           .mtime_unix_ms = 1};
  int accepted = 0;

  if (const auto m = parse_hello(text)) {
    ++accepted;
    require_json(make_hello_ack(*m, false, "protocol_version_mismatch", "", "", "update-1", info));
  }
  if (const auto m = parse_keepalive(text)) {
    ++accepted;
    require_json(make_keepalive_ack(*m, false, info));
  }
  if (const auto m = parse_request_snapshot(text)) {
    ++accepted;
    require(!m->detail || *m->detail <= SnapshotDetailMode::fx);
  }
  if (const auto m = parse_snapshot_ack(text)) ++accepted;
  if (const auto m = parse_detail_subscription(text)) {
    ++accepted;
    require(m->detail <= SnapshotDetailMode::fx);
  }
  if (const auto m = parse_vu_subscription(text)) {
    ++accepted;
    check_vu_subscription(*m);
  }
  if (const auto m = parse_reconnect(text)) {
    ++accepted;
    require_json(make_reconnect_ack(*m, false, "unknown_session"));
  }
  if (const auto m = parse_download_x32_binary(text)) {
    ++accepted;
    require_json(make_download_x32_binary_ack(*m, true, "", info, "AA=="));
  }
  if (const auto m = parse_channel_control(text)) {
    ++accepted;
    require_json(make_channel_control_ack(*m, false, "invalid_control", 0));
  }
  if (const auto m = parse_transport_action(text)) {
    ++accepted;
    require_json(make_transport_action_ack(*m, false, "invalid_action"));
  }
  require(accepted <= 1);

  if (const auto request = parse_discovery_request(text)) {
    require(accepted == 0);
    require_json(make_discovery_response(*request, "none", false, 9327, info));
  }

  if (size >= kFrameHeaderBytes) {
    const std::string frame = frame_json(text.substr(kFrameHeaderBytes));
    const auto prefix = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(frame.data()), kFrameHeaderBytes);
    require(decode_big_endian_length(prefix.first<4>()) == size - kFrameHeaderBytes);
    decode_big_endian_length(std::span<const std::uint8_t, 4>(data, 4));
  }
  return 0;
}
