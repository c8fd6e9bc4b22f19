#include "net/connection_io.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

#include "net/framed_io.h"
#include "net/socket_platform.h"
#include "protocol/protocol.h"

namespace tallywick {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting transfer looks at the stop flag.
constexpr int kStopCheckMs = 20;

// A reused frame buffer keeps at most this much storage between frames: room for any snapshot,
// not for an update binary.
constexpr std::size_t kMaxKeptFrameBytes = 1 << 20;

enum class Transfer { done, failed, stalled, stopped };

// Moves `count` bytes in one direction. `failed` leaves the error in socket_last_error; it also
// covers the peer's orderly close on the receiving side.
Transfer transfer(int descriptor, std::uint8_t* bytes, std::size_t count, bool sending,
                  int idle_limit_ms, const std::atomic<bool>& stop_requested) {
  std::size_t moved = 0;
  auto last_progress = Clock::now();
  while (moved < count) {
    const std::ptrdiff_t result =
        sending ? socket_send_nonblocking(descriptor, bytes + moved, count - moved)
                : socket_receive_nonblocking(descriptor, bytes + moved, count - moved);
    if (result > 0) {
      moved += static_cast<std::size_t>(result);
      last_progress = Clock::now();
      continue;
    }
    if (result == 0) return Transfer::failed;  // peer closed
    if (!socket_error_would_block(socket_last_error())) return Transfer::failed;
    if (stop_requested) return Transfer::stopped;
    const auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_progress);
    const auto left = idle_limit_ms - idle.count();
    if (left <= 0) return Transfer::stalled;
    const int wait_ms = static_cast<int>(std::min<std::int64_t>(left, kStopCheckMs));
    const ReadyState ready =
        sending ? wait_writable(descriptor, wait_ms) : wait_readable(descriptor, wait_ms);
    if (ready == ReadyState::failed) return Transfer::failed;
  }
  return Transfer::done;
}

}  // namespace

std::optional<std::string> read_frame_unless_stopping(int descriptor, int idle_limit_ms,
                                                      const std::atomic<bool>& stop_requested) {
  std::string text;
  if (!read_frame_unless_stopping(descriptor, idle_limit_ms, stop_requested, text)) {
    return std::nullopt;
  }
  return text;
}

bool read_frame_unless_stopping(int descriptor, int idle_limit_ms,
                                const std::atomic<bool>& stop_requested, std::string& out) {
  out.clear();
  std::array<std::uint8_t, kFrameHeaderBytes> prefix{};
  if (transfer(descriptor, prefix.data(), prefix.size(), false, idle_limit_ms, stop_requested) !=
      Transfer::done) {
    return false;
  }
  const std::uint32_t length = decode_big_endian_length(prefix);
  if (length == 0 || length > kMaxFrameLength) return false;
  out.resize(length);
  return transfer(descriptor, reinterpret_cast<std::uint8_t*>(out.data()), out.size(), false,
                  idle_limit_ms, stop_requested) == Transfer::done;
}

bool write_frame_unless_stopping(int descriptor, std::string_view text, int idle_limit_ms,
                                 const std::atomic<bool>& stop_requested) {
  std::string frame;
  return write_frame_unless_stopping(descriptor, text, idle_limit_ms, stop_requested, frame);
}

bool write_frame_unless_stopping(int descriptor, std::string_view text, int idle_limit_ms,
                                 const std::atomic<bool>& stop_requested,
                                 std::string& frame_buffer) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    log_send_failure(descriptor, text.size() + kFrameHeaderBytes, kSocketMessageTooLongError);
    return false;
  }
  frame_buffer.clear();
  frame_buffer.reserve(text.size() + kFrameHeaderBytes);
  append_frame(frame_buffer, text);
  const Transfer result = transfer(descriptor, reinterpret_cast<std::uint8_t*>(frame_buffer.data()),
                                   frame_buffer.size(), true, idle_limit_ms, stop_requested);
  // Read before anything else can touch the error.
  const int error = result == Transfer::failed ? socket_last_error() : 0;
  const std::size_t frame_bytes = frame_buffer.size();
  // A buffer that once held a very large frame (an update binary) gives its storage back.
  if (frame_buffer.capacity() > kMaxKeptFrameBytes) frame_buffer = std::string();
  switch (result) {
    case Transfer::done:
      return true;
    case Transfer::failed:
      log_send_failure(descriptor, frame_bytes, error);
      return false;
    case Transfer::stalled:
      // What a blocking send reports when the socket's send timeout expires.
      log_send_failure(descriptor, frame_bytes, kSocketTimedOutError);
      return false;
    case Transfer::stopped:
      break;
  }
  return false;
}

}  // namespace tallywick
