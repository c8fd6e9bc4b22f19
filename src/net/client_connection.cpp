#include "net/client_connection.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/server_log.h"
#include "mixer/track_poller.h"
#include "net/connection_io.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "protocol/mixer_snapshot_message.h"
#include "protocol/vu_update_message.h"

namespace tallywick {
namespace {

// One visitor made of one lambda per message record.
template <typename... Handler>
struct Handlers : Handler... {
  using Handler::operator()...;
};
template <typename... Handler>
Handlers(Handler...) -> Handlers<Handler...>;

void raise_wake(void* signal) { static_cast<WakeSignal*>(signal)->raise(); }

// The poller raises the connection's signal on every publish while the loop runs.
class PublishListening {
 public:
  PublishListening(TrackPoller* poller, WakeSignal& signal)
      : poller_(signal.valid() ? poller : nullptr), signal_(signal) {
    if (poller_ != nullptr) poller_->add_publish_listener(&raise_wake, &signal_);
  }
  ~PublishListening() {
    if (poller_ != nullptr) poller_->remove_publish_listener(&raise_wake, &signal_);
  }
  PublishListening(const PublishListening&) = delete;
  PublishListening& operator=(const PublishListening&) = delete;

 private:
  TrackPoller* const poller_;
  WakeSignal& signal_;
};

}  // namespace

void NetworkServer::handle_tcp_client(int socket, Ipv4Address peer) {
  ClientConnection(*this, socket, peer).run();
}

ClientConnection::ClientConnection(NetworkServer& server, int socket, Ipv4Address peer)
    : server(server),
      poller(server.poller),
      socket(socket),
      peer(peer),
      fd_text(std::to_string(socket)),
      last_receive(Clock::now()),
      send_function([this](std::string_view text) { return send_frame(text); }) {}

void ClientConnection::run() {
  log_event("TCP client connected fd=" + fd_text);
  const PublishListening listening(poller, wake);
  while (!server.stop_requested) {
    // A lock set while this connection was open ends it unless it names this peer.
    if (!server.admits_console(peer)) {
      log_close("the console lock fd=" + fd_text);
      break;
    }
    bool published = false;
    // A snapshot the poller holds back briefly is fetched when it is due.
    const int wait_ms = held_publish_wait_ms > 0 && held_publish_wait_ms < kReadinessWaitMs
                            ? held_publish_wait_ms
                            : kReadinessWaitMs;
    const ReadyState ready = wake.wait_readable(socket, wait_ms, published);
    if (ready == ReadyState::failed) {
      log_event("TCP client select failed fd=" + fd_text +
                " error=" + socket_error_text(socket_last_error()));
      break;
    }
    // A new snapshot goes out now; a frame that came with it is read next time round.
    if (published) wake.clear();
    if (ready == ReadyState::timed_out || published) {
      if (!idle_tick()) break;
      continue;
    }
    if (!read_frame_unless_stopping(socket, receive_timeout_ms, server.stop_requested,
                                    receive_buffer)) {
      log_event("TCP client frame receive ended fd=" + fd_text + " session=" + session_for_log());
      break;
    }
    last_receive = Clock::now();
    if (dispatch(receive_buffer) == Next::close) break;
  }
  end_session();
  log_event("TCP client disconnected fd=" + fd_text + " session=" + session_for_log());
}

// The frame is parsed once; its "type" picks the handler.
ClientConnection::Next ClientConnection::dispatch(std::string_view text) {
  const std::optional<InboundRecord> message = parse_inbound(text, inbound_document);
  if (!message) {
    log_close("unrecognized or malformed message fd=" + fd_text);
    return Next::close;
  }
  return std::visit(
      Handlers{
          [this](const SnapshotAckMessage& m) { return on_snapshot_ack(m); },
          [this](const HelloMessage& m) { return on_hello(m); },
          [this](const KeepaliveMessage& m) { return on_keepalive(m); },
          [this](const RequestSnapshotMessage& m) { return on_request_snapshot(m); },
          [this](const DetailSubscriptionMessage& m) { return on_detail_subscription(m); },
          [this](const VuSubscriptionMessage& m) { return on_vu_subscription(m); },
          [this](const ReconnectMessage& m) { return on_reconnect(m); },
          [this](const DownloadX32BinaryMessage& m) { return on_download_x32_binary(m); },
          [this](const ChannelControlMessage& m) { return on_channel_control(m); },
          [this](const TransportActionMessage& m) { return on_transport_action(m); },
      },
      *message);
}

ClientConnection::Next ClientConnection::on_snapshot_ack(const SnapshotAckMessage& message) {
  if (!passes_session_check(message.session_id)) {
    log_close("invalid snapshot acknowledgement fd=" + fd_text);
    return Next::close;
  }
  switch (outbox.acknowledge(message.snapshot_id)) {
    case SnapshotOutbox::AckResult::rejected:
      log_close("invalid snapshot acknowledgement fd=" + fd_text);
      return Next::close;
    case SnapshotOutbox::AckResult::accepted_after_drop:
      // The client missed the dropped state: a fresh full snapshot replaces it.
      if (!push_snapshot("mixer_snapshot", SnapshotDetailMode::mixer)) return Next::close;
      break;
    case SnapshotOutbox::AckResult::accepted:
      break;
  }
  return outbox.send_next(send_function) ? Next::keep_open : Next::close;
}

ClientConnection::Next ClientConnection::on_hello(const HelloMessage& message) {
  const X32UpdateInfo update_info = server.x32_update_info();
  if (protocol_version_matches(message.protocol_version)) {
    const bool mixer_fresh = server.keeps_mixer_fresh();
    const NetworkServer::SessionSnapshot session =
        server.start_new_session(message.client_version, peer);
    begin_session(session.session_id, session.attachment, mixer_fresh);
    note_event("hello accepted fd=" + fd_text + " session=" + session_for_log() +
               " client=" + escape_log_text(message.client_version));
    send_reply(make_hello_ack(message, true, "", session.session_id, session.reconnect_token, "",
                              update_info));
    return send_due_snapshots() ? Next::keep_open : Next::close;
  }
  const std::string update_token = update_info.available ? server.issue_update_token() : "";
  note_event("hello refused fd=" + fd_text + " reason=protocol_version_mismatch protocol=" +
             std::to_string(message.protocol_version) +
             " expected=" + std::to_string(kProtocolVersion) +
             " client=" + escape_log_text(message.client_version) +
             (update_token.empty() ? " update=none" : " update=offered"));
  set_receive_limit(NetworkServer::kSessionIdleTimeoutMs);
  send_reply(make_hello_ack(message, false, "protocol_version_mismatch", "", "", update_token,
                            update_info));
  if (update_token.empty()) {
    log_event("closing TCP client after protocol mismatch without update token fd=" + fd_text);
    return Next::close;
  }
  // Still without a session: the next message must come within the handshake limit.
  return Next::keep_open;
}

ClientConnection::Next ClientConnection::on_keepalive(const KeepaliveMessage& message) {
  // A keepalive for this connection's own session is current only while the connection holds it.
  const bool current = !connection_session.empty() && message.session_id == connection_session
                           ? server.attachment_is_current(connection_session, attachment)
                           : server.session_is_current(message.session_id);
  send_reply(make_keepalive_ack(message, current, server.x32_update_info()));
  if (!current) {
    log_close("rejected keepalive fd=" + fd_text +
              " session=" + escape_log_text(message.session_id));
    return Next::close;
  }
  return Next::keep_open;
}

ClientConnection::Next ClientConnection::on_request_snapshot(
    const RequestSnapshotMessage& message) {
  if (!passes_session_check(message.session_id)) {
    log_close("invalid snapshot request session fd=" + fd_text);
    return Next::close;
  }
  // A per-request detail does not change the subscription. Every request gets its answer: at
  // once when the session's first snapshot is out and no control is being applied, else as
  // soon as that is done.
  const SnapshotDetailMode mode = message.detail.value_or(detail_mode);
  // The answer shows the chains as the host holds them when it is sent: read for it, also
  // where the subscription leaves them unread or read them a polling interval ago.
  if (mode == SnapshotDetailMode::fx) ask_fx_read();
  if (std::find(unanswered_requests.begin(), unanswered_requests.end(), mode) ==
      unanswered_requests.end()) {
    unanswered_requests.push_back(mode);
  }
  return answer_requests() ? Next::keep_open : Next::close;
}

ClientConnection::Next ClientConnection::on_detail_subscription(
    const DetailSubscriptionMessage& message) {
  if (!passes_session_check(message.session_id)) {
    log_close("invalid detail subscription session fd=" + fd_text);
    return Next::close;
  }
  const bool fx_newly_polled =
      message.detail == SnapshotDetailMode::fx && detail_mode != SnapshotDetailMode::fx;
  detail_mode = message.detail;
  if (poller != nullptr) poller->set_fx_polling_enabled(detail_mode == SnapshotDetailMode::fx);
  if (fx_newly_polled) ask_fx_read();
  // The next idle tick pushes a snapshot at the new detail.
  outbox.reset_last_queued_revision();
  return Next::keep_open;
}

ClientConnection::Next ClientConnection::on_vu_subscription(const VuSubscriptionMessage& message) {
  if (!passes_session_check(message.session_id)) {
    log_close("invalid VU subscription session fd=" + fd_text);
    return Next::close;
  }
  if (poller != nullptr) {
    poller->set_vu_subscription(message.track_indices, message.master, message.selected);
    // The next update goes out once the poller has metered the new subscription.
    poller->current_vu_state(last_vu_revision);
  }
  return Next::keep_open;
}

ClientConnection::Next ClientConnection::on_reconnect(const ReconnectMessage& message) {
  std::string reason;
  bool accepted = false;
  std::uint64_t attachment_number = 0;
  const bool mixer_fresh = server.keeps_mixer_fresh();
  if (!protocol_version_matches(message.protocol_version)) {
    reason = "protocol_version_mismatch";
  } else if (!server.reconnect_session(message.session_id, message.reconnect_token,
                                       message.client_version, &attachment_number, peer)) {
    reason = "unknown_session";
  } else {
    accepted = true;
    begin_session(message.session_id, attachment_number, mixer_fresh);
  }
  send_reply(make_reconnect_ack(message, accepted, reason));
  if (accepted) note_event("reconnect accepted fd=" + fd_text + " session=" + session_for_log());
  if (!accepted) {
    log_close("rejected reconnect fd=" + fd_text + " reason=" + reason);
    return Next::close;
  }
  return send_due_snapshots() ? Next::keep_open : Next::close;
}

ClientConnection::Next ClientConnection::on_download_x32_binary(
    const DownloadX32BinaryMessage& message) {
  const X32UpdateInfo update_info = server.x32_update_info();
  const bool authorised = server.session_is_current(message.session_id) ||
                          server.update_token_is_current(message.update_token);
  if (!authorised) {
    send_reply(make_download_x32_binary_ack(message, false, "unknown_session", update_info, ""));
    log_close("unauthorized binary download fd=" + fd_text);
    return Next::close;
  }
  if (!update_info.available) {
    send_reply(make_download_x32_binary_ack(message, false, "binary_unavailable", update_info, ""));
    return Next::keep_open;
  }
  const std::string content = server.read_x32_binary_base64();
  // Empty content is a failed read unless the file itself is empty.
  if (content.empty() && update_info.size_bytes != 0) {
    send_reply(make_download_x32_binary_ack(message, false, "binary_read_failed", update_info, ""));
  } else {
    send_reply(make_download_x32_binary_ack(message, true, "", update_info, content));
  }
  return Next::keep_open;
}

ClientConnection::Next ClientConnection::on_channel_control(const ChannelControlMessage& message) {
  if (!passes_session_check(message.session_id)) {
    send_channel_control_ack(message, false, "unknown_session", 0);
    log_close("invalid channel session fd=" + fd_text);
    return Next::close;
  }
  // The control aims at what the console's snapshots showed at its position; where they differ
  // it may aim at either, and goes nowhere.
  ControlTarget target;
  const std::array<const HeldTargets*, 2> held = outbox.held_targets();
  if (resolve_control_target(message, held, target) == TargetResolution::conflicting) {
    send_channel_control_ack(message, false, "invalid_control", 0);
    log_event("dropped control '" + escape_log_text(message.control) +
              "' track=" + std::to_string(message.track_index) +
              " send=" + std::to_string(message.send_index) +
              " fx=" + std::to_string(message.fx_index) +
              ": the console's snapshots show different targets there fd=" + fd_text);
    // The console learns at once what its positions hold now.
    return push_snapshot("mixer_snapshot", detail_mode) ? Next::keep_open : Next::close;
  }
  const bool queued = poller != nullptr && poller->queue_control(message, target);
  if (!queued) {
    send_channel_control_ack(message, false, "invalid_control", 0);
    return Next::keep_open;
  }
  // A snapshot still waiting to go out predates the control; pushes wait until the poller
  // shows it applied (also one that changes nothing), and at most kFreshCycleWaitMs.
  outbox.drop_waiting();
  remember_requests(outbox.take_dropped_answers());
  if (!control_pending) {
    control_deadline = Clock::now() + std::chrono::milliseconds(kFreshCycleWaitMs);
  }
  control_pending = true;
  control_ticket = poller->queued_controls();
  if (message.ack) send_channel_control_ack(message, true, "", poller->revision());
  return Next::keep_open;
}

ClientConnection::Next ClientConnection::on_transport_action(
    const TransportActionMessage& message) {
  if (!passes_session_check(message.session_id)) {
    send_reply(make_transport_action_ack(message, false, "unknown_session"));
    log_close("invalid transport session fd=" + fd_text);
    return Next::close;
  }
  const bool queued = poller != nullptr && poller->queue_transport_action(message.action);
  send_reply(queued ? make_transport_action_ack(message, true, "")
                    : make_transport_action_ack(message, false, "invalid_action"));
  return Next::keep_open;
}

bool ClientConnection::idle_tick() {
  const int idle_limit_ms = connection_session.empty() ? NetworkServer::kHandshakeTimeoutMs
                                                       : NetworkServer::kSessionIdleTimeoutMs;
  if (Clock::now() - last_receive >= std::chrono::milliseconds(idle_limit_ms)) {
    log_event("closing idle TCP client fd=" + fd_text + " session=" + session_for_log());
    return false;
  }
  if (connection_session.empty() || poller == nullptr) return true;
  held_publish_wait_ms = static_cast<int>(poller->release_held_publish().count());
  if (!send_due_snapshots()) return false;
  // Most idle ticks find the meters unchanged: the state is copied only once it moved on.
  if (last_vu_revision < poller->vu_state_revision()) {
    std::uint64_t vu_revision = 0;
    const VuState vu_state = poller->current_vu_state(vu_revision);
    message_buffer.clear();
    write_vu_update(message_buffer, vu_state, connection_session);
    if (!send_frame(message_buffer)) return false;
    last_vu_revision = vu_revision;
  }
  return true;
}

bool ClientConnection::send_due_snapshots() {
  if (connection_session.empty()) return true;
  if (poller == nullptr) {
    // Placeholders only: one after the hello or reconnect, and the answers to requests.
    if (first_snapshot_due) {
      first_snapshot_due = false;
      if (!push_snapshot("mixer_snapshot", detail_mode)) return false;
    }
    return answer_requests();
  }
  if (!poller->has_snapshot()) return true;  // until the poller's first cycle after load
  const Clock::time_point now = Clock::now();
  if (first_snapshot_due) {
    if (now < first_snapshot_deadline && poller->cycles() == cycles_at_attach) return true;
    first_snapshot_due = false;
    if (!push_snapshot("mixer_snapshot", detail_mode)) return false;
  }
  if (fx_read_pending &&
      (poller->fx_read_cycles() > fx_read_after || now >= fx_read_deadline)) {
    fx_read_pending = false;
  }
  if (control_pending) {
    const bool applied = poller->shown_controls() >= control_ticket || now >= control_deadline;
    if (!applied) return true;
    control_pending = false;
  }
  if (!answer_requests()) return false;
  const std::uint64_t revision = poller->revision();
  if (outbox.waiting_answer()) {
    // An answer waits behind the snapshot in flight: it is brought up to date, not replaced.
    if (outbox.last_queued_revision() >= revision) return true;
    outbox.discard_unsent(revision);
    remember_requests(outbox.take_dropped_answers());
    return answer_requests();
  }
  const bool moved_on =
      poller->project_generation() != last_generation || outbox.last_queued_revision() < revision;
  if (!moved_on && pushed_detail == detail_mode) return true;
  if (waits_for_fx_read(detail_mode)) return true;
  // Only the newest snapshot may wait behind the one in flight.
  outbox.discard_unsent(revision);
  return push_snapshot("mixer_snapshot", detail_mode);
}

bool ClientConnection::answer_requests() {
  while (!unanswered_requests.empty()) {
    if (poller != nullptr && (first_snapshot_due || control_pending || !poller->has_snapshot())) {
      return true;
    }
    // One answer waits behind the snapshot in flight at a time; a newer one at its detail
    // replaces it.
    const std::optional<SnapshotDetailMode> waiting = outbox.waiting_answer();
    if (waiting && *waiting != unanswered_requests.front()) return true;
    const SnapshotDetailMode mode = unanswered_requests.front();
    if (waits_for_fx_read(mode)) return true;
    unanswered_requests.erase(unanswered_requests.begin());
    if (!push_snapshot("requested_snapshot", mode)) return false;
  }
  return true;
}

void ClientConnection::remember_requests(const std::vector<SnapshotDetailMode>& details) {
  auto position = unanswered_requests.begin();
  for (const SnapshotDetailMode detail : details) {
    const auto known = std::find(unanswered_requests.begin(), unanswered_requests.end(), detail);
    if (known != unanswered_requests.end()) continue;
    position = unanswered_requests.insert(position, detail) + 1;
  }
}

void ClientConnection::ask_fx_read() {
  if (poller == nullptr) return;
  // A later request moves the mark on: its answer, and any before it, show a read made after it.
  fx_read_after = poller->request_fx_read();
  if (!fx_read_pending) {
    fx_read_pending = true;
    fx_read_deadline = Clock::now() + std::chrono::milliseconds(kFreshCycleWaitMs);
  }
}

bool ClientConnection::waits_for_fx_read(SnapshotDetailMode mode) const {
  return fx_read_pending && mode == SnapshotDetailMode::fx;
}

bool ClientConnection::push_snapshot(std::string_view kind, SnapshotDetailMode mode) {
  // The poller's published snapshot is shared, never copied; the text reuses the storage of an
  // earlier push.
  std::shared_ptr<const MixerSnapshot> shared;
  std::uint64_t revision = 0;
  HeldTargets targets;
  if (poller != nullptr) {
    poller->current_snapshot(shared, revision, targets.targets);
    if (shared == nullptr) {
      // Nothing to send yet; the first idle tick after the poller's first cycle sends it.
      outbox.reset_last_queued_revision();
      return true;
    }
  } else {
    revision = server.take_fallback_revision();
    shared = std::make_shared<const MixerSnapshot>(make_initial_mixer_snapshot({}, revision));
  }
  const MixerSnapshot& snapshot = *shared;
  const bool answers_request = kind == "requested_snapshot";
  // A console that has not seen this project yet gets the full mixer first.
  if (!answers_request && snapshot.project_generation != last_generation) {
    mode = SnapshotDetailMode::mixer;
  }
  const std::uint64_t snapshot_id = outbox.next_snapshot_id();
  std::string text = outbox.take_spare_buffer();
  write_mixer_snapshot(text, snapshot, connection_session, revision, kind, mode, snapshot_id);
  targets.fx_shown = mode == SnapshotDetailMode::fx;
  const bool sent =
      outbox.enqueue(snapshot_id, revision, std::move(text), send_function,
                     answers_request ? std::optional<SnapshotDetailMode>(mode) : std::nullopt,
                     std::move(targets));
  remember_requests(outbox.take_dropped_answers());
  if (sent && mode == SnapshotDetailMode::mixer) last_generation = snapshot.project_generation;
  if (sent && !answers_request) pushed_detail = mode;
  return sent;
}

void ClientConnection::begin_session(std::string session_id, std::uint64_t attachment_number,
                                     bool mixer_fresh) {
  connection_session = std::move(session_id);
  attachment = attachment_number;
  // A mixer the server kept polled is sent as it is, even while the host's main thread is
  // stalled; one that went unread is read once more first.
  first_snapshot_due = true;
  cycles_at_attach = poller != nullptr ? poller->cycles() : 0;
  first_snapshot_deadline =
      Clock::now() + std::chrono::milliseconds(mixer_fresh ? 0 : kFreshCycleWaitMs);
  control_pending = false;
  fx_read_pending = false;
  detail_mode = SnapshotDetailMode::mixer;
  pushed_detail = SnapshotDetailMode::mixer;
  last_vu_revision = 0;
  if (poller != nullptr) poller->set_fx_polling_enabled(false);
  clear_vu_subscription();
  // An answer still waiting behind the snapshot in flight goes out in the new session.
  outbox.reset();
  remember_requests(outbox.take_dropped_answers());
  set_receive_limit(NetworkServer::kSessionIdleTimeoutMs);
}

void ClientConnection::clear_vu_subscription() {
  if (poller != nullptr) poller->set_vu_subscription({}, false, false);
}

void ClientConnection::end_session() {
  if (connection_session.empty()) return;
  // Only the connection that holds the session releases it. A superseded one (by a hello
  // elsewhere, or by its own console reconnecting on a new connection while this one sat dead)
  // leaves both the session and the VU subscription to the connection that holds them now.
  if (server.mark_disconnected(connection_session, attachment)) clear_vu_subscription();
}

void ClientConnection::set_receive_limit(int milliseconds) {
  receive_timeout_ms = milliseconds;
  set_receive_timeout(socket, milliseconds);
}

bool ClientConnection::passes_session_check(std::string_view session_id) const {
  return session_id == connection_session &&
         server.attachment_is_current(connection_session, attachment);
}

bool ClientConnection::send_frame(std::string_view text) {
  return write_frame_unless_stopping(socket, text, NetworkServer::kSendTimeoutMs,
                                     server.stop_requested, frame_buffer);
}

void ClientConnection::send_reply(std::string_view text) { send_frame(text); }

void ClientConnection::send_channel_control_ack(const ChannelControlMessage& message, bool accepted,
                                                std::string_view reason, std::uint64_t revision) {
  message_buffer.clear();
  write_channel_control_ack(message_buffer, message, accepted, reason, revision);
  send_reply(message_buffer);
}

void ClientConnection::log_close(std::string_view cause) {
  log_event("closing TCP client for " + std::string(cause));
}

std::string ClientConnection::session_for_log() const {
  return connection_session.empty() ? "none" : escape_log_text(connection_session);
}

}  // namespace tallywick
