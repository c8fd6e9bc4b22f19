/*
 * Connects, sends and reads length-prefixed frames over IPv4 TCP, with socket waits bounded by an
 * absolute deadline so that retries and partial transfers don't extend it. connect_tcp resolves
 * the host once and repeats connect_once while the connection is refused. FrameReader::read
 * appends received bytes to buffer_, and take_buffered cuts one frame at a time from its front.
 */
#include "client_socket.h"

#include <algorithm>
#include <array>
#include <string>
#include <thread>

#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "net/socket_system.h"

namespace tallywick {
namespace {

int milliseconds_until(ClientClock::time_point deadline) {
  // Rounding up keeps the last fraction of a millisecond from becoming a run of zero waits: 0.4 ms
  // left waits 1 ms.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - ClientClock::now()).count();
  // A passed deadline gives 0, a single poll. With 90 s left the wait is 60000 ms, and the loop in
  // wait_for covers the rest.
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until one descriptor is readable (or writable) or the deadline passes.
bool wait_for(int fd, bool writable, ClientClock::time_point deadline) {
  while (true) {
    const int wait_ms = milliseconds_until(deadline);
    const ReadyState state = writable ? wait_writable(fd, wait_ms) : wait_readable(fd, wait_ms);
    if (state != ReadyState::timed_out) return true;  // a failed wait: the next call reports it
    if (ClientClock::now() >= deadline) return false;
  }
}

// Big-endian, and needs at least four bytes: 00 00 01 02 gives 258. The unsigned char cast stops
// bytes from 0x80 up being sign-extended.
std::uint32_t decode_length(const std::string& bytes) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

}  // namespace

std::optional<std::uint32_t> resolve_ipv4(std::string_view host) {
  const std::string name(host);
  in_addr address{};
  if (::inet_pton(AF_INET, name.c_str(), &address) == 1) return address.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  // Copies the first address out before the list that holds it is freed.
  const auto ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return ipv4;
}

namespace {

enum class ConnectResult { connected, refused, failed };

ConnectResult connect_once(FileDescriptor& socket, const sockaddr_in& address,
                           ClientClock::time_point deadline) {
  socket.reset(open_socket(SOCK_STREAM));
  // Non-blocking mode has to come before connect, or the deadline could not bound the attempt.
  if (!socket || !set_socket_blocking(socket.get(), false)) return ConnectResult::failed;
  int error = 0;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = socket_last_error();
    if (socket_error_connect_in_progress(error)) {
      if (!wait_for(socket.get(), true, deadline)) return ConnectResult::failed;
      // Writable only means the attempt has ended. SO_ERROR replaces the in-progress code with the
      // outcome, 0 on success.
      socklen_t length = sizeof error;
      if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                       &length) != 0) {
        return ConnectResult::failed;
      }
    }
  }
  if (socket_error_connection_refused(error)) return ConnectResult::refused;
  if (error != 0 || !set_socket_blocking(socket.get(), true)) return ConnectResult::failed;
  set_no_delay(socket.get());
  return ConnectResult::connected;
}

}  // namespace

FileDescriptor connect_tcp(std::string_view host, std::uint16_t port,
                           std::chrono::milliseconds timeout) {
  constexpr std::chrono::milliseconds kRetryPause{20};
  const auto deadline = ClientClock::now() + timeout;
  const auto ipv4 = resolve_ipv4(host);
  if (!ipv4) return FileDescriptor(-1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = *ipv4;

  // A server that is still starting refuses for a moment; a console keeps knocking until the
  // deadline.
  FileDescriptor socket(-1);
  while (true) {
    const ConnectResult result = connect_once(socket, address, deadline);
    if (result == ConnectResult::connected) return socket;
    // Only refusals are retried, and only if the pause ends before the deadline: with 10 ms left,
    // a 20 ms pause is not started.
    if (result == ConnectResult::failed || ClientClock::now() + kRetryPause >= deadline) {
      return FileDescriptor(-1);
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

// After a false return part of the buffer may already be sent, so the stream can be cut off inside
// a frame.
bool send_all_before(int fd, std::string_view bytes, ClientClock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::ptrdiff_t result =
        socket_send_nonblocking(fd, bytes.data() + sent, bytes.size() - sent);
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
      continue;
    }
    if (result < 0 && socket_error_would_block(socket_last_error())) {
      if (!wait_for(fd, true, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool wait_readable(int fd, ClientClock::time_point deadline) {
  return wait_for(fd, false, deadline);
}

std::optional<FrameReader::Result> FrameReader::take_buffered() {
  if (buffer_.size() < 4) return std::nullopt;
  const std::uint32_t length = decode_length(buffer_);
  // Checked before the body arrives, so an oversized length is rejected without buffering its
  // bytes. The header stays in buffer_, so later calls repeat this result until clear().
  if (length == 0 || length > max_body_bytes_) return Result{Status::bad_length, {}};
  if (buffer_.size() - 4 < length) return std::nullopt;
  Result result{Status::frame, buffer_.substr(4, length)};
  buffer_.erase(0, 4 + static_cast<std::size_t>(length));
  return result;
}

FrameReader::Result FrameReader::read(int fd, ClientClock::time_point deadline) {
  std::array<char, 65536> chunk;
  while (true) {
    // One receive may bring several frames; later ones are returned from here without touching the
    // socket, even past the deadline.
    if (auto buffered = take_buffered()) return *std::move(buffered);
    if (!wait_readable(fd, deadline)) return Result{Status::timeout, {}};
    const std::ptrdiff_t received = socket_receive_nonblocking(fd, chunk.data(), chunk.size());
    if (received > 0) {
      buffer_.append(chunk.data(), static_cast<std::size_t>(received));
      continue;
    }
    if (received < 0 && socket_error_would_block(socket_last_error())) {
      // A wait can report ready with nothing to receive; this check keeps such wake-ups from
      // looping past the deadline.
      if (ClientClock::now() >= deadline) return Result{Status::timeout, {}};
      continue;
    }
    // A peer close (0) and a receive error both end here, even when buffer_ holds part of a frame.
    return Result{Status::closed, {}};
  }
}

}  // namespace tallywick
