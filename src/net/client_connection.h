#pragma once

// The life of one accepted TCP connection: handshake, a session check on every message, the
// dispatch of the ten inbound messages, snapshot pushes through the connection's outbox, the
// idle limits and the decision to close. Runs on the connection's own thread; all state here is
// private to that thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "model/mixer_state.h"
#include "net/network_server.h"
#include "net/snapshot_outbox.h"
#include "net/wake_signal.h"
#include "protocol/protocol.h"

namespace tallywick {

class ClientConnection {
 public:
  // The readiness wait: how soon a stop is seen and the idle limit checked. A snapshot the
  // poller publishes ends the wait at once (its publish listener raises `wake`).
  static constexpr int kReadinessWaitMs = 10;
  // The longest a snapshot waits for the poller to read the host afresh: the first snapshot of a
  // session that attached after the mixer went unread, and pushes after an accepted control.
  static constexpr int kFreshCycleWaitMs = 500;

  // `peer`: the address the connection came from.
  ClientConnection(NetworkServer& server, int socket, Ipv4Address peer);

  // Returns when the connection is to be closed; the caller closes the socket.
  void run();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Next { keep_open, close };

  Next dispatch(std::string_view text);
  Next on_snapshot_ack(const SnapshotAckMessage& message);
  Next on_hello(const HelloMessage& message);
  Next on_keepalive(const KeepaliveMessage& message);
  Next on_request_snapshot(const RequestSnapshotMessage& message);
  Next on_detail_subscription(const DetailSubscriptionMessage& message);
  Next on_vu_subscription(const VuSubscriptionMessage& message);
  Next on_reconnect(const ReconnectMessage& message);
  Next on_download_x32_binary(const DownloadX32BinaryMessage& message);
  Next on_channel_control(const ChannelControlMessage& message);
  Next on_transport_action(const TransportActionMessage& message);

  // One iteration without a frame: idle limit, snapshot push, VU update. False closes the
  // connection.
  bool idle_tick();
  // Queues what is due: the session's first snapshot, the answers to requests, and a push when
  // the poller's state moved on. False when a send failed and the connection must close.
  bool send_due_snapshots();
  // Answers the remembered requests that can be answered now, one waiting at a time.
  bool answer_requests();
  // Requests whose answers went unsent are answered again, before the newer ones.
  void remember_requests(const std::vector<SnapshotDetailMode>& details);
  // Asks the poller for one read of the FX chains before the next answer at the FX detail.
  void ask_fx_read();
  // Whether snapshots at `mode` must still wait for that read.
  bool waits_for_fx_read(SnapshotDetailMode mode) const;
  // False when a send failed and the connection must close.
  bool push_snapshot(std::string_view kind, SnapshotDetailMode mode);
  // After an accepted hello or reconnect: this connection now serves `session_id`, holding it
  // under `attachment_number`. `mixer_fresh`: the server kept the mixer polled up to now.
  void begin_session(std::string session_id, std::uint64_t attachment_number, bool mixer_fresh);
  // Empties the poller's VU subscription (the poller holds one for the whole process).
  void clear_vu_subscription();
  void end_session();

  // How long the rest of a started frame may stall: the socket's receive timeout, which the
  // frame reader applies itself.
  void set_receive_limit(int milliseconds);
  // The message names this connection's session, and this connection still holds it: neither a
  // hello elsewhere nor the console's reconnect on another connection has taken it over.
  bool passes_session_check(std::string_view session_id) const;
  bool send_frame(std::string_view text);
  // Replies are fire-and-forget: a dead peer shows at the next read or push.
  void send_reply(std::string_view text);
  // The acknowledgement of every fader move, written into the reused message buffer.
  void send_channel_control_ack(const ChannelControlMessage& message, bool accepted,
                                std::string_view reason, std::uint64_t revision);
  void log_close(std::string_view cause);
  std::string session_for_log() const;

  NetworkServer& server;
  TrackPoller* const poller;
  const int socket;
  const Ipv4Address peer;
  const std::string fd_text;
  std::string connection_session;
  std::uint64_t attachment = 0;
  // The session's first snapshot is still to be queued. It goes out as soon as the poller has
  // one; when the session attached after the mixer went unread, it first waits for the poller's
  // next cycle (the cycle count moving past `cycles_at_attach`), until the deadline at most.
  bool first_snapshot_due = false;
  std::uint64_t cycles_at_attach = 0;
  Clock::time_point first_snapshot_deadline;
  // Requests whose answers are still to be queued, oldest first, one per detail.
  std::vector<SnapshotDetailMode> unanswered_requests;
  // After an accepted control, pushes wait until the poller shows it: its shown_controls()
  // reached `control_ticket` (what queued_controls() said after queueing it), or the deadline
  // passed. Changes the host announced meanwhile do not end the wait: a snapshot that lacks the
  // console's own move would pull its fader back.
  bool control_pending = false;
  std::uint64_t control_ticket = 0;
  Clock::time_point control_deadline;
  // FX chains are polled only while the subscription is "fx", and then every kFxPollInterval.
  // An answer at the FX detail, and the first push after subscribing to it, wait for a read
  // they asked of the poller: fx_read_cycles() past `fx_read_after`, or the deadline.
  bool fx_read_pending = false;
  std::uint64_t fx_read_after = 0;
  Clock::time_point fx_read_deadline;
  // The detail of the last pushed mixer_snapshot: a newly subscribed detail makes a push due.
  SnapshotDetailMode pushed_detail = SnapshotDetailMode::mixer;
  SnapshotDetailMode detail_mode = SnapshotDetailMode::mixer;
  SnapshotOutbox outbox;
  std::uint64_t last_generation = 0;
  std::uint64_t last_vu_revision = 0;
  int receive_timeout_ms = NetworkServer::kHandshakeTimeoutMs;
  Clock::time_point last_receive;
  const SnapshotOutbox::SendFunction send_function;
  // Raised by the poller's publish listener while the loop runs.
  WakeSignal wake;
  // How soon a snapshot the poller holds back is due; 0 when none is held.
  int held_publish_wait_ms = 0;
  // Reused from message to message: the frame read last and its parse, the text of VU updates
  // and control acknowledgements, and the frame of every message sent.
  std::string receive_buffer;
  JsonValue inbound_document;  // the storage of the last frame's parse
  std::string message_buffer;
  std::string frame_buffer;
};

}  // namespace tallywick
