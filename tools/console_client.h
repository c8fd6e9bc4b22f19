#pragma once

// ConsoleClient: the console's end of one TCP connection to the server. It frames and reads
// messages, keeps the session (hello, reconnect, tokens), acknowledges every snapshot as it
// arrives, sends keepalives on its own timer while it waits for messages, and keeps the newest
// snapshot and the newest meter update as typed views. Single-threaded: one owner calls everything.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_socket.h"
#include "json/json_value.h"
#include "net/file_descriptor.h"
#include "protocol/protocol.h"
#include "snapshot_view.h"
#include "vu_view.h"

namespace tallywick {

// One message as received. `json` is null and `type` empty when the frame was not JSON.
struct InboundMessage {
  std::string text;
  std::string type;
  std::uint64_t seq = 0;
  JsonValue json;

  const JsonValue& payload() const;
  // The payload member `key` (a null value when absent).
  const JsonValue& field(std::string_view key) const;
};

class ConsoleClient {
 public:
  struct Options {
    bool acknowledge_snapshots = true;
    bool send_keepalives = true;
    // Frames above the server's own 2 MiB limit are accepted so that a large update binary can
    // still be downloaded.
    std::size_t max_frame_bytes = 64u << 20;
  };

  ConsoleClient() : ConsoleClient(Options{}) {}
  explicit ConsoleClient(Options options);

  // A new connection starts outside any session; the session id and tokens of the previous one
  // are kept so that it can be resumed with `reconnect`.
  bool connect(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout);
  // Closes the connection and drops any held-back messages.
  void close();
  bool is_open() const { return static_cast<bool>(socket_); }

  // Frame I/O. `send_text` frames any text; `send_bytes` writes bytes as they are (for peers
  // that misbehave on purpose). `receive` returns the next message, oldest held-back one first,
  // or nothing on timeout or when the connection ended (then `is_open` is false).
  bool send_text(std::string_view text);
  bool send_bytes(std::string_view bytes);
  std::optional<InboundMessage> receive(std::chrono::milliseconds timeout);
  // Waits for a message of `type`; messages of other types are held back for `receive`.
  std::optional<InboundMessage> receive_type(std::string_view type,
                                             std::chrono::milliseconds timeout);

  // Handshake. Both wait for their reply and return it; an accepted hello sets the session id,
  // reconnect token and keepalive interval, a refused one may set the update token.
  std::optional<InboundMessage> hello(std::string_view client_version,
                                      std::int32_t protocol_version,
                                      std::chrono::milliseconds timeout);
  std::optional<InboundMessage> reconnect(std::string_view client_version,
                                          std::string_view session_id,
                                          std::string_view reconnect_token,
                                          std::chrono::milliseconds timeout);

  // Requests within the session; each gets the next sequence number and the session id.
  bool send_keepalive();
  bool acknowledge_snapshot(std::uint64_t snapshot_id);
  bool request_snapshot(std::optional<SnapshotDetailMode> detail);
  bool subscribe_detail(SnapshotDetailMode detail);
  bool subscribe_vu(std::vector<std::int32_t> track_indices, bool master, bool selected);
  // Fills in seq and session id; returns the seq used, 0 when sending failed.
  std::uint64_t send_channel_control(ChannelControlMessage control);
  std::uint64_t send_transport_action(std::string_view action);
  // Asks for the update binary with the session id and the update token it holds and waits for
  // the "download_x32_binary_ack".
  std::optional<InboundMessage> download_update_binary(std::chrono::milliseconds timeout);

  // Sends a keepalive when the timer says one is due; `receive` calls it while it waits.
  void service_keepalive();

  // True after an accepted hello or reconnect on the current connection.
  bool in_session() const { return in_session_; }
  const std::string& session_id() const { return session_id_; }
  const std::string& reconnect_token() const { return reconnect_token_; }
  const std::string& update_token() const { return update_token_; }
  std::chrono::milliseconds keepalive_interval() const { return keepalive_interval_; }
  const std::optional<SnapshotView>& latest_snapshot() const { return latest_snapshot_; }
  std::uint64_t snapshots_received() const { return snapshots_received_; }
  const std::optional<VuView>& latest_vu() const { return latest_vu_; }
  std::uint64_t keepalives_sent() const { return keepalives_sent_; }

 private:
  std::uint64_t next_seq() { return next_seq_++; }
  // Ends the connection after a failure but keeps what was already received.
  void drop_connection();
  bool send_request(const std::string& text);
  void on_arrival(const InboundMessage& message);
  std::optional<InboundMessage> read_one(ClientClock::time_point deadline);

  Options options_;
  FileDescriptor socket_{-1};
  FrameReader reader_;
  std::deque<InboundMessage> held_back_;
  std::uint64_t next_seq_ = 1;
  bool in_session_ = false;
  std::string session_id_;
  std::string reconnect_token_;
  std::string update_token_;
  std::chrono::milliseconds keepalive_interval_{kKeepaliveIntervalMs};
  ClientClock::time_point last_keepalive_{};
  std::optional<SnapshotView> latest_snapshot_;
  std::uint64_t snapshots_received_ = 0;
  std::optional<VuView> latest_vu_;
  std::uint64_t keepalives_sent_ = 0;
};

// The update binary carried by an accepted "download_x32_binary_ack", decoded; nothing when the
// reply refused the download or its content is not valid Base64.
std::optional<std::string> downloaded_binary(const InboundMessage& reply);

}  // namespace tallywick
