#pragma once

// The console side's socket plumbing: IPv4 connect with a deadline, whole-buffer sends, and a
// frame reader that keeps partial frames between calls so a timeout never loses the stream's
// place. Unlike the server's reader it takes a deadline for the whole wait instead of a socket
// timeout per receive, and its length cap is the caller's (a console may accept larger frames
// than the server does, for instance an update binary).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/file_descriptor.h"

namespace tallywick {

using ClientClock = std::chrono::steady_clock;

// Resolves `host` (dotted IPv4 or a name) to an IPv4 address in network byte order.
std::optional<std::uint32_t> resolve_ipv4(std::string_view host);

// Connects a TCP socket with Nagle off; an invalid descriptor on failure or timeout. A refused
// connection is tried again until the timeout (the server may still be starting).
FileDescriptor connect_tcp(std::string_view host, std::uint16_t port,
                           std::chrono::milliseconds timeout);

// Sends every byte before `deadline`; false on error, peer close or timeout.
bool send_all_before(int fd, std::string_view bytes, ClientClock::time_point deadline);

// Waits until `fd` is readable or the deadline passes; false on timeout, true when readable (or
// when the descriptor has an error or hang-up, which the next receive reports).
bool wait_readable(int fd, ClientClock::time_point deadline);

class FrameReader {
 public:
  enum class Status { frame, timeout, closed, bad_length };

  struct Result {
    Status status = Status::timeout;
    std::string body;
  };

  explicit FrameReader(std::size_t max_body_bytes) : max_body_bytes_(max_body_bytes) {}

  // One complete frame body, or why there is none before `deadline`. After `closed` or
  // `bad_length` the stream is unusable.
  Result read(int fd, ClientClock::time_point deadline);
  void clear() { buffer_.clear(); }

 private:
  std::optional<Result> take_buffered();

  std::size_t max_body_bytes_;
  std::string buffer_;
};

}  // namespace tallywick
