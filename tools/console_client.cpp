/*
 * Runs the client end of one framed JSON connection over TCP. Requests take their number from one
 * counter and go out through a single send path, which ends the connection when a write fails.
 * Incoming frames pass through read_one, which updates the typed views and acknowledges snapshots
 * before handing the message to receive or receive_type. The latter parks messages of other types
 * in a queue that both consult before the socket. A session starts with an accepted hello or
 * reconnect and ends with its connection.
 */
#include "console_client.h"

#include <algorithm>
#include <utility>

#include "base64_decode.h"
#include "client_messages.h"

namespace tallywick {
namespace {

// A send that cannot finish in this time means the server stopped reading.
constexpr std::chrono::milliseconds kSendTimeout{5000};

InboundMessage make_inbound(std::string text) {
  InboundMessage message;
  // Parsing has to come before `text` is moved away below. A body that fails to parse still
  // becomes a message, so the caller can look at its raw text.
  if (auto json = JsonValue::parse(text)) message.json = *std::move(json);
  message.text = std::move(text);
  if (const JsonValue* type = message.json.find("type")) message.type = type->as_string();
  if (const JsonValue* seq = message.json.find("seq")) message.seq = seq->as_uint64(0);
  return message;
}

}  // namespace

const JsonValue& InboundMessage::payload() const { return json.member("payload"); }

const JsonValue& InboundMessage::field(std::string_view key) const {
  return payload().member(key);
}

ConsoleClient::ConsoleClient(Options options)
    : options_(options), reader_(options.max_frame_bytes) {}

bool ConsoleClient::connect(std::string_view host, std::uint16_t port,
                            std::chrono::milliseconds timeout) {
  // Closing first keeps replies held back from the previous connection from being taken for
  // replies on the new one. The sequence counter is left alone, so numbering continues across
  // connections instead of restarting at 1.
  close();
  socket_ = connect_tcp(host, port, timeout);
  return is_open();
}

void ConsoleClient::close() {
  drop_connection();
  held_back_.clear();
}

void ConsoleClient::drop_connection() {
  socket_.reset(-1);
  // Bytes of a half-received frame belong to the old stream and would corrupt the first frame of
  // the next one. held_back_ is left untouched here, so receive can still deliver those messages
  // after the peer has gone.
  reader_.clear();
  in_session_ = false;
}

bool ConsoleClient::send_bytes(std::string_view bytes) {
  if (!is_open()) return false;
  if (send_all_before(socket_.get(), bytes, ClientClock::now() + kSendTimeout)) return true;
  // A failed send may have written part of a frame, after which the peer could not find the next
  // frame boundary, so the connection is ended rather than reused.
  drop_connection();
  return false;
}

bool ConsoleClient::send_text(std::string_view text) { return send_bytes(frame_json(text)); }

bool ConsoleClient::send_request(const std::string& text) { return send_text(text); }

// Runs as soon as a frame is read, before the caller sees it, so the views are current even for
// messages that receive_type only holds back.
void ConsoleClient::on_arrival(const InboundMessage& message) {
  if (message.type == "vu_update") {
    latest_vu_ = read_vu_update(message.json);
    return;
  }
  if (!is_snapshot_type(message.type)) return;
  ++snapshots_received_;
  latest_snapshot_ = read_snapshot_view(message.json);
  // A snapshot that arrives before the handshake is accepted is counted and stored, but not
  // acknowledged. The acknowledgement names the snapshot by the message's own seq.
  if (options_.acknowledge_snapshots && in_session_) {
    acknowledge_snapshot(message.seq);
  }
}

std::optional<InboundMessage> ConsoleClient::read_one(ClientClock::time_point deadline) {
  while (is_open()) {
    service_keepalive();
    // The read wakes at the caller's deadline or the next keepalive, whichever is earlier. With
    // 2000 ms left and a keepalive due in 300 ms, it times out after 300 ms, the deadline test
    // below fails, and the next pass sends the keepalive and waits out the remaining 1700 ms.
    auto wake = deadline;
    if (options_.send_keepalives && in_session_) {
      wake = std::min(wake, last_keepalive_ + keepalive_interval_);
    }
    FrameReader::Result result = reader_.read(socket_.get(), wake);
    switch (result.status) {
      case FrameReader::Status::frame: {
        InboundMessage message = make_inbound(std::move(result.body));
        on_arrival(message);
        return message;
      }
      case FrameReader::Status::timeout:
        if (ClientClock::now() >= deadline) return std::nullopt;
        break;
      case FrameReader::Status::closed:
      // After a bad length there is no telling where the next frame starts, so it ends the
      // connection just as a close by the peer does.
      case FrameReader::Status::bad_length:
        drop_connection();
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<InboundMessage> ConsoleClient::receive(std::chrono::milliseconds timeout) {
  if (!held_back_.empty()) {
    InboundMessage message = std::move(held_back_.front());
    held_back_.pop_front();
    return message;
  }
  return read_one(ClientClock::now() + timeout);
}

std::optional<InboundMessage> ConsoleClient::receive_type(std::string_view type,
                                                          std::chrono::milliseconds timeout) {
  const auto found = std::find_if(held_back_.begin(), held_back_.end(),
                                  [&](const InboundMessage& held) { return held.type == type; });
  if (found != held_back_.end()) {
    InboundMessage message = std::move(*found);
    held_back_.erase(found);
    return message;
  }
  // One deadline covers the whole wait, so a steady flow of other messages cannot extend it.
  const auto deadline = ClientClock::now() + timeout;
  while (auto message = read_one(deadline)) {
    if (message->type == type) return message;
    held_back_.push_back(*std::move(message));
  }
  return std::nullopt;
}

std::optional<InboundMessage> ConsoleClient::hello(std::string_view client_version,
                                                   std::int32_t protocol_version,
                                                   std::chrono::milliseconds timeout) {
  HelloMessage hello{next_seq(), protocol_version, std::string(client_version)};
  if (!send_request(encode_request(hello))) return std::nullopt;
  auto reply = receive_type("hello_ack", timeout);
  if (!reply) return reply;
  if (reply->field("accepted").as_bool(false)) {
    session_id_ = reply->field("session_id").as_string();
    reconnect_token_ = reply->field("reconnect_token").as_string();
    update_token_.clear();
    in_session_ = true;
    const std::int64_t interval = reply->field("keepalive_interval_ms").as_int64(0);
    // A missing, zero or negative interval keeps the current one; storing zero would make a
    // keepalive due on every pass of read_one.
    if (interval > 0) keepalive_interval_ = std::chrono::milliseconds(interval);
    last_keepalive_ = ClientClock::now();
  } else {
    update_token_ = reply->field("update_token").as_string();
  }
  return reply;
}

std::optional<InboundMessage> ConsoleClient::reconnect(std::string_view client_version,
                                                       std::string_view session_id,
                                                       std::string_view reconnect_token,
                                                       std::chrono::milliseconds timeout) {
  // The request owns copies of the id and token, so a caller may pass this object's own
  // session_id() and reconnect_token(). An accepted reply stores those copies back and leaves the
  // keepalive interval unchanged.
  ReconnectMessage request{next_seq(), kProtocolVersion, std::string(client_version),
                           std::string(session_id), std::string(reconnect_token)};
  if (!send_request(encode_request(request))) return std::nullopt;
  auto reply = receive_type("reconnect_ack", timeout);
  if (reply && reply->field("accepted").as_bool(false)) {
    session_id_ = request.session_id;
    reconnect_token_ = request.reconnect_token;
    in_session_ = true;
    last_keepalive_ = ClientClock::now();
  }
  return reply;
}

bool ConsoleClient::send_keepalive() {
  // The timer restarts before the write, so the next keepalive is due one interval after this
  // attempt began, however long the send takes.
  last_keepalive_ = ClientClock::now();
  ++keepalives_sent_;
  return send_request(encode_request(KeepaliveMessage{next_seq(), session_id_}));
}

void ConsoleClient::service_keepalive() {
  if (!options_.send_keepalives || !in_session_ || !is_open()) return;
  if (ClientClock::now() - last_keepalive_ >= keepalive_interval_) send_keepalive();
}

bool ConsoleClient::acknowledge_snapshot(std::uint64_t snapshot_id) {
  return send_request(encode_request(SnapshotAckMessage{next_seq(), session_id_, snapshot_id}));
}

bool ConsoleClient::request_snapshot(std::optional<SnapshotDetailMode> detail) {
  return send_request(encode_request(RequestSnapshotMessage{next_seq(), session_id_, detail}));
}

bool ConsoleClient::subscribe_detail(SnapshotDetailMode detail) {
  return send_request(
      encode_request(DetailSubscriptionMessage{next_seq(), session_id_, detail}));
}

bool ConsoleClient::subscribe_vu(std::vector<std::int32_t> track_indices, bool master,
                                 bool selected) {
  VuSubscriptionMessage request{next_seq(), session_id_, std::move(track_indices), master,
                                selected};
  return send_request(encode_request(request));
}

std::uint64_t ConsoleClient::send_channel_control(ChannelControlMessage control) {
  control.seq = next_seq();
  control.session_id = session_id_;
  // Numbering starts at 1, which leaves 0 free to signal a failed send.
  return send_request(encode_request(control)) ? control.seq : 0;
}

std::uint64_t ConsoleClient::send_transport_action(std::string_view action) {
  TransportActionMessage request{next_seq(), session_id_, std::string(action)};
  return send_request(encode_request(request)) ? request.seq : 0;
}

std::optional<InboundMessage> ConsoleClient::download_update_binary(
    std::chrono::milliseconds timeout) {
  DownloadX32BinaryMessage request{next_seq(), session_id_, update_token_};
  if (!send_request(encode_request(request))) return std::nullopt;
  return receive_type("download_x32_binary_ack", timeout);
}

std::optional<std::string> downloaded_binary(const InboundMessage& reply) {
  // A wrong type, a refusal and an unexpected encoding give the same empty result as undecodable
  // content; the caller has to read the reply to tell them apart.
  if (reply.type != "download_x32_binary_ack" || !reply.field("accepted").as_bool(false) ||
      reply.field("encoding").as_string() != "base64") {
    return std::nullopt;
  }
  return decode_base64(reply.field("content_base64").as_string());
}

}  // namespace tallywick
