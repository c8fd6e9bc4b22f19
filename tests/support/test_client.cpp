/*
 * Plays the console's side of a connection, and builds and picks apart the messages that travel on
 * it. Received bytes gather in buffer_, from which read_frame cuts whole frames; read_message
 * parses them and read_until filters them by type. Only fill receives from the socket, and it
 * alone sets peer_closed_, which is never reset. A read that times out keeps its partial frame in
 * buffer_ for the next read.
 */
#include "support/test_client.h"

#include <algorithm>

#include "net/socket_platform.h"
#include "net/socket_system.h"
#include "protocol/protocol.h"
#include "support/socket_test_platform.h"

namespace tallywick::test {
namespace {

using Clock = std::chrono::steady_clock;

// A deadline already passed gives 0, not a negative time, so bytes that have already arrived can
// still be picked up.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Going through the JSON writer adds the quotes and escapes, so a text holding a quote cannot
// break the message around it.
std::string quoted(std::string_view text) { return JsonValue(std::string(text)).dump(); }

// The payload is inserted as it stands and must already be valid JSON; the type is not escaped
// either.
std::string envelope(std::string_view type, std::uint64_t seq, const std::string& payload) {
  return "{\"type\":\"" + std::string(type) + "\",\"seq\":" + std::to_string(seq) +
         ",\"payload\":" + payload + "}";
}

}  // namespace

// On failure the new descriptor is closed and descriptor_ stays -1, so callers check connected()
// before using the client.
TestClient::TestClient(std::uint16_t port, int receive_buffer_bytes, const char* source_address) {
  const int descriptor = open_socket(SOCK_STREAM);
  if (descriptor < 0) return;
  if (source_address != nullptr) {
    // The port stays 0 from the zeroed struct, so the system picks a free one on that address.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source_address, &source.sin_addr) != 1 ||
        ::bind(descriptor, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close_socket(descriptor);
      return;
    }
  }
  // Must come before connect, because TCP settles its window scaling during the handshake.
  if (receive_buffer_bytes > 0) {
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF,
                 reinterpret_cast<const char*>(&receive_buffer_bytes), sizeof receive_buffer_bytes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close_socket(descriptor);
    return;
  }
  descriptor_ = descriptor;
}

TestClient::~TestClient() { close(); }

// One send may take only part of the bytes, so the loop resumes after what went out. When it
// returns false, the first part may already be on its way to the server.
bool TestClient::send_raw(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::ptrdiff_t result =
        socket_send(descriptor_, bytes.data() + sent, bytes.size() - sent);
    if (result <= 0) return false;
    sent += static_cast<std::size_t>(result);
  }
  return true;
}

bool TestClient::send_json(std::string_view text) { return send_raw(frame_json(text)); }

// Buffered bytes count first, so this can succeed without touching the socket, even after the
// server has closed. A receive may bring more than was asked for; the surplus stays for later
// frames.
bool TestClient::fill(std::size_t count, Clock::time_point deadline) {
  char chunk[65536];
  while (buffer_.size() < count) {
    if (peer_closed_) return false;
    if (wait_readable(descriptor_, remaining_ms(deadline)) != ReadyState::readable) return false;
    const std::ptrdiff_t result = socket_receive(descriptor_, chunk, sizeof chunk);
    // An error, such as a reset, counts as the end of the stream just as an orderly close does, so
    // wait_closed accepts both.
    if (result <= 0) {
      peer_closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(result));
  }
  return true;
}

std::optional<std::string> TestClient::read_frame(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (!fill(4, deadline)) return std::nullopt;
  const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(buffer_[i]); };
  // Big-endian: the bytes 00 00 01 02 give 256 + 2 = 258. Widening to size_t before the shift
  // keeps a high first byte from overflowing an int.
  const std::size_t length = (std::size_t{byte(0)} << 24) | (std::size_t{byte(1)} << 16) |
                             (std::size_t{byte(2)} << 8) | std::size_t{byte(3)};
  // The header is still in the buffer here, so after a timeout the next call reads the same length
  // again and the stream stays in step.
  if (!fill(4 + length, deadline)) return std::nullopt;
  std::string body = buffer_.substr(4, length);
  buffer_.erase(0, 4 + length);
  return body;
}

std::optional<JsonValue> TestClient::read_message(std::chrono::milliseconds timeout) {
  const auto frame = read_frame(timeout);
  if (!frame) return std::nullopt;
  return JsonValue::parse(*frame);
}

// The deadline covers the whole search, however many frames are skipped. A frame that does not
// parse ends the search too, since read_message answers empty for it. Skipped frames are lost to
// later reads.
std::optional<JsonValue> TestClient::read_until(std::string_view type,
                                                std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    auto message = read_message(std::chrono::milliseconds(remaining_ms(deadline)));
    if (!message) return std::nullopt;
    if (message_type(*message) == type) return message;
  }
  return std::nullopt;
}

bool TestClient::quiet_for(std::chrono::milliseconds timeout) {
  // A buffered byte, even of an unfinished frame, counts as noise.
  if (!buffer_.empty() || peer_closed_) return false;
  // A close by the server also makes the socket readable, so only a real timeout passes.
  return wait_readable(descriptor_, static_cast<int>(timeout.count())) == ReadyState::timed_out;
}

bool TestClient::wait_closed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!peer_closed_) {
    buffer_.clear();
    // With the buffer just emptied, asking for one byte forces a receive. A false from fill means
    // success if it has set peer_closed_, and a timeout otherwise.
    if (!fill(1, deadline) && !peer_closed_) return false;
  }
  return true;
}

std::uint16_t TestClient::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int TestClient::unread_bytes() const { return socket_unread_bytes(descriptor_); }

std::size_t TestClient::drain(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t total = buffer_.size();
  while (!peer_closed_ && fill(buffer_.size() + 1, deadline)) {
    total += buffer_.size();
    buffer_.clear();
  }
  return total + buffer_.size();
}

void TestClient::abort() {
  if (descriptor_ < 0) return;
  // Lingering switched on with zero seconds makes the close discard unsent data and reset the
  // connection.
  const linger option{1, 0};
  ::setsockopt(descriptor_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
               sizeof option);
  close();
}

void TestClient::close() {
  if (descriptor_ >= 0) close_socket(descriptor_);
  // Marks the socket as closed, so the destructor does not close the same number again after it
  // may have been given to another socket.
  descriptor_ = -1;
}

std::string hello_text(std::int32_t protocol_version, std::uint64_t seq) {
  return envelope("hello", seq,
                  "{\"client_version\":\"test-console\",\"protocol_version\":" +
                      std::to_string(protocol_version) + "}");
}

std::string snapshot_ack_text(std::string_view session_id, std::uint64_t snapshot_id) {
  return envelope("snapshot_ack", 2,
                  "{\"session_id\":" + quoted(session_id) +
                      ",\"snapshot_id\":" + std::to_string(snapshot_id) + "}");
}

std::string keepalive_text(std::string_view session_id) {
  return envelope("keepalive", 3, "{\"session_id\":" + quoted(session_id) + "}");
}

std::string request_snapshot_text(std::string_view session_id, std::string_view detail) {
  std::string payload = "{\"session_id\":" + quoted(session_id);
  // An empty detail leaves the member out altogether instead of sending an empty string.
  if (!detail.empty()) payload += ",\"detail\":" + quoted(detail);
  return envelope("request_snapshot", 4, payload + "}");
}

std::string detail_subscription_text(std::string_view session_id, std::string_view detail) {
  return envelope("detail_subscription", 5,
                  "{\"session_id\":" + quoted(session_id) + ",\"detail\":" + quoted(detail) + "}");
}

std::string reconnect_text(std::string_view session_id, std::string_view token,
                           std::int32_t protocol_version) {
  return envelope("reconnect", 6,
                  "{\"client_version\":\"test-console\",\"session_id\":" + quoted(session_id) +
                      ",\"reconnect_token\":" + quoted(token) +
                      ",\"protocol_version\":" + std::to_string(protocol_version) + "}");
}

std::string download_text(std::string_view session_id, std::string_view update_token) {
  return envelope(
      "download_x32_binary", 7,
      "{\"session_id\":" + quoted(session_id) + ",\"update_token\":" + quoted(update_token) + "}");
}

std::string channel_control_text(std::string_view session_id, std::int32_t track_index,
                                 std::string_view control, std::int32_t value, std::uint64_t seq) {
  return envelope(
      "channel_control", seq,
      "{\"session_id\":" + quoted(session_id) + ",\"track_index\":" + std::to_string(track_index) +
          ",\"control\":" + quoted(control) + ",\"value\":" + std::to_string(value) + "}");
}

// The indices go between the brackets unchecked, so they must already be a valid JSON list; empty
// text gives an empty array.
std::string vu_subscription_text(std::string_view session_id, std::string_view track_indices,
                                 bool master) {
  return envelope("vu_subscription", 10,
                  "{\"session_id\":" + quoted(session_id) + ",\"track_indices\":[" +
                      std::string(track_indices) + "],\"master\":" + (master ? "true" : "false") +
                      "}");
}

std::string message_type(const JsonValue& message) {
  const JsonValue* type = message.find("type");
  return type != nullptr ? type->as_string() : std::string();
}

// The static empty object gives the reference something lasting to name when there is no payload.
// Otherwise it points into the message, which must outlive it.
const JsonValue& payload_of(const JsonValue& message) {
  static const JsonValue kEmpty = JsonValue::make_object();
  const JsonValue* payload = message.find("payload");
  return payload != nullptr ? *payload : kEmpty;
}

std::string payload_string(const JsonValue& message, std::string_view key) {
  const JsonValue* value = payload_of(message).find(key);
  return value != nullptr ? value->as_string() : std::string();
}

bool payload_bool(const JsonValue& message, std::string_view key) {
  const JsonValue* value = payload_of(message).find(key);
  return value != nullptr && value->as_bool();
}

std::uint64_t message_seq(const JsonValue& message) {
  const JsonValue* seq = message.find("seq");
  return seq != nullptr ? seq->as_uint64() : 0;
}

// Searches the sections in order and returns the first match. The pointer leads into the payload,
// so it is valid only as long as that is.
const JsonValue* snapshot_channel(const JsonValue& payload, std::int64_t track_index) {
  const JsonValue* sections = payload.find("sections");
  if (sections == nullptr) return nullptr;
  for (const JsonValue& section : sections->items()) {
    const JsonValue* channels = section.find("channels");
    if (channels == nullptr) continue;
    for (const JsonValue& channel : channels->items()) {
      const JsonValue* index = channel.find("track_index");
      if (index != nullptr && index->as_int64(-2) == track_index) return &channel;
    }
  }
  return nullptr;
}

}  // namespace tallywick::test
