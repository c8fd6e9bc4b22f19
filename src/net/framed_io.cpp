/*
 * Moves whole frames over a stream socket, where one call may transfer fewer bytes than asked.
 * Reading takes the fixed-size header, decodes and checks the length, then takes exactly that many
 * body bytes; writing builds the complete frame first and sends it in one loop. No state is kept
 * between calls, so a read that fails midway leaves the stream inside a frame.
 */
#include "net/framed_io.h"

#include <array>
#include <limits>
#include <string>

#include "base/server_log.h"
#include "net/socket_platform.h"
#include "protocol/protocol.h"

namespace tallywick {

void log_send_failure(int descriptor, std::size_t frame_bytes, int error) {
  log_event("TCP send failed fd=" + std::to_string(descriptor) +
            " frame_bytes=" + std::to_string(frame_bytes) + " error=" + socket_error_text(error));
}

bool send_all(int descriptor, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  while (sent < count) {
    // A short send only moves the offset: if 4 of 10 bytes go out, the next call offers the
    // remaining 6.
    const std::ptrdiff_t result = socket_send(descriptor, bytes + sent, count - sent);
    if (result < 0) return false;
    sent += static_cast<std::size_t>(result);
  }
  return true;
}

bool recv_exact(int descriptor, void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t received = 0;
  while (received < count) {
    const std::ptrdiff_t result = socket_receive(descriptor, bytes + received, count - received);
    // Zero means the peer closed the stream, so it must end the loop like an error; bytes already
    // received stay in the buffer.
    if (result <= 0) return false;
    received += static_cast<std::size_t>(result);
  }
  return true;
}

std::uint32_t decode_big_endian_length(std::span<const std::uint8_t, 4> bytes) {
  // Each byte is widened before its shift, which keeps the top byte out of a sign bit: 00 00 01 02
  // gives 258.
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::optional<std::string> read_framed_json(int descriptor) {
  std::array<std::uint8_t, kFrameHeaderBytes> prefix{};
  if (!recv_exact(descriptor, prefix.data(), prefix.size())) return std::nullopt;
  const std::uint32_t length = decode_big_endian_length(prefix);
  // Checked before the string is allocated, so a peer's length cannot demand more than
  // kMaxFrameLength bytes of memory.
  if (length == 0 || length > kMaxFrameLength) return std::nullopt;
  std::string text(length, '\0');
  if (!recv_exact(descriptor, text.data(), text.size())) return std::nullopt;
  return text;
}

bool write_framed_json(int descriptor, std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    log_send_failure(descriptor, text.size() + kFrameHeaderBytes, kSocketMessageTooLongError);
    return false;
  }
  const std::string frame = frame_json(text);
  if (send_all(descriptor, frame.data(), frame.size())) return true;
  log_send_failure(descriptor, frame.size(), socket_last_error());
  return false;
}

}  // namespace tallywick
