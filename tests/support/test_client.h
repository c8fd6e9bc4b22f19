#pragma once

// A tiny console for server tests: a loopback TCP connection that sends and reads length-framed
// JSON, with every read bounded by a deadline.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace tallywick::test {

using namespace std::chrono_literals;

class TestClient {
 public:
  // Connects to 127.0.0.1:port. A positive `receive_buffer_bytes` shrinks the socket's receive
  // buffer first, so a client that stops reading soon fills the path to it. A `source_address`
  // ("127.0.0.2") is bound first, so the server sees the connection come from there.
  explicit TestClient(std::uint16_t port, int receive_buffer_bytes = 0,
                      const char* source_address = nullptr);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }

  bool send_raw(std::string_view bytes);
  // Sends one frame: 4-byte big-endian length, then `text`.
  bool send_json(std::string_view text);

  // The next frame's body; empty when none arrives before the deadline or the stream ends.
  std::optional<std::string> read_frame(std::chrono::milliseconds timeout = 2000ms);
  // The next frame parsed; empty as above or when the body is not JSON.
  std::optional<JsonValue> read_message(std::chrono::milliseconds timeout = 2000ms);
  // Skips frames until one of type `type` arrives.
  std::optional<JsonValue> read_until(std::string_view type,
                                      std::chrono::milliseconds timeout = 2000ms);
  // True when nothing arrives within `timeout` and the connection is still open.
  bool quiet_for(std::chrono::milliseconds timeout);
  // True once the server has closed the connection (frames still in flight are discarded).
  bool wait_closed(std::chrono::milliseconds timeout = 2000ms);

  // The local port of this end of the connection.
  std::uint16_t local_port() const;
  // Bytes that have arrived and wait unread in the socket.
  int unread_bytes() const;
  // Reads and discards everything until the server closes; the number of bytes read.
  std::size_t drain(std::chrono::milliseconds timeout = 5000ms);

  // An abortive close (RST), as when the console's process is killed.
  void abort();
  void close();

 private:
  // Reads until `buffer_` holds `count` bytes; false at the deadline or end of stream.
  bool fill(std::size_t count, std::chrono::steady_clock::time_point deadline);

  int descriptor_ = -1;
  std::string buffer_;
  bool peer_closed_ = false;
};

// Message texts a console sends.
std::string hello_text(std::int32_t protocol_version = 16, std::uint64_t seq = 1);
std::string snapshot_ack_text(std::string_view session_id, std::uint64_t snapshot_id);
std::string keepalive_text(std::string_view session_id);
std::string request_snapshot_text(std::string_view session_id, std::string_view detail = {});
std::string detail_subscription_text(std::string_view session_id, std::string_view detail);
std::string reconnect_text(std::string_view session_id, std::string_view token,
                           std::int32_t protocol_version = 16);
std::string download_text(std::string_view session_id, std::string_view update_token);
// A channel control that asks for its acknowledgement.
std::string channel_control_text(std::string_view session_id, std::int32_t track_index,
                                 std::string_view control, std::int32_t value, std::uint64_t seq);
// `track_indices` is the array's inside, for example "0,1".
std::string vu_subscription_text(std::string_view session_id, std::string_view track_indices,
                                 bool master);

// Members of a received message; defaults when absent.
std::string message_type(const JsonValue& message);
const JsonValue& payload_of(const JsonValue& message);
std::string payload_string(const JsonValue& message, std::string_view key);
bool payload_bool(const JsonValue& message, std::string_view key);
std::uint64_t message_seq(const JsonValue& message);
// The channel of host track `track_index` in a snapshot message's payload; null when absent.
const JsonValue* snapshot_channel(const JsonValue& payload, std::int64_t track_index);

}  // namespace tallywick::test
