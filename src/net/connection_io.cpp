#include "net/connection_io.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "net/framed_io.h"
#include "net/server_log.h"
#include "net/socket_platform.h"
#include "protocol/protocol.h"

namespace tallywick {
namespace {

bool receive_exact(int descriptor, void* buffer, std::size_t count,
                   const std::atomic<bool>& stop_requested) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t received = 0;
  while (received < count) {
    const std::ptrdiff_t result = socket_receive(descriptor, bytes + received, count - received);
    if (result <= 0) return false;
    received += static_cast<std::size_t>(result);
    if (received < count && stop_requested.load()) return false;
  }
  return true;
}

void log_send_failure(int descriptor, std::size_t frame_bytes, int error) {
  log_event("TCP send failed fd=" + std::to_string(descriptor) +
            " frame_bytes=" + std::to_string(frame_bytes) + " error=" + socket_error_text(error));
}

}  // namespace

std::optional<std::string> read_frame_unless_stopping(int descriptor,
                                                      const std::atomic<bool>& stop_requested) {
  std::array<std::uint8_t, kFrameHeaderBytes> prefix{};
  if (!receive_exact(descriptor, prefix.data(), prefix.size(), stop_requested)) {
    return std::nullopt;
  }
  const std::uint32_t length = decode_big_endian_length(prefix);
  if (length == 0 || length > kMaxFrameLength) return std::nullopt;
  std::string text(length, '\0');
  if (!receive_exact(descriptor, text.data(), text.size(), stop_requested)) return std::nullopt;
  return text;
}

bool write_frame_unless_stopping(int descriptor, std::string_view text,
                                 const std::atomic<bool>& stop_requested) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    log_send_failure(descriptor, text.size() + kFrameHeaderBytes, EMSGSIZE);
    return false;
  }
  const std::string frame = frame_json(text);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const std::ptrdiff_t result = socket_send(descriptor, frame.data() + sent, frame.size() - sent);
    if (result < 0) {
      log_send_failure(descriptor, frame.size(), socket_last_error());
      return false;
    }
    sent += static_cast<std::size_t>(result);
    if (sent < frame.size() && stop_requested.load()) return false;
  }
  return true;
}

}  // namespace tallywick
