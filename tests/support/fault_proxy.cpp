/*
 * Relays TCP connections between a test console and the server while misbehaving on command.
 * Commands from a test only change settings_ or raise one-shot flags under mutex_. The proxy's
 * thread, in run, accepts connections, applies the flags, copies the settings and calls serve for
 * each link about once a millisecond. serve reads each side into a queue of timed chunks and sends
 * those that are due to the other side. The links and their sockets are touched by that thread
 * alone, so they need no lock.
 */
#include "support/fault_proxy.h"

#include <algorithm>
#include <deque>
#include <string>

#include "net/file_descriptor.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "net/socket_system.h"

namespace tallywick::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkBytes = 65536;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address = make_bind_address(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void reset_socket(FileDescriptor& socket) {
  if (!socket) return;
  // Linger on with a zero timeout makes the close drop unsent data and send RST instead of FIN.
  const linger option{1, 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
               sizeof option);
  socket.reset(kInvalidSocket);
}

}  // namespace

struct FaultProxy::Link {
  // The due time is fixed when the bytes are read, so a later set_delay changes only chunks read
  // after it; sent marks how far a partial send got.
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t sent = 0;
  };
  // One direction: bytes read from its source wait here until they are due at its destination.
  struct Pipe {
    std::deque<Chunk> pending;
    bool source_ended = false;
    double tokens = 0.0;
    Clock::time_point refilled = Clock::now();
    bool cutting = false;
    std::size_t cut_left = 0;
  };

  FileDescriptor console;
  FileDescriptor server;
  // Stays true after close_side shuts the server end, so serve does not connect again.
  bool connected = false;
  Pipe pipes[2];  // [to_server], [to_console]

  FileDescriptor& source(int direction) { return direction == 0 ? console : server; }
  FileDescriptor& destination(int direction) { return direction == 0 ? server : console; }
  void reset() {
    reset_socket(console);
    reset_socket(server);
  }
};

FaultProxy::FaultProxy(std::uint16_t server_port) : server_port_(server_port) {
  listener_ = open_socket(SOCK_STREAM);
  set_reuse_addr(listener_);
  // Port 0 lets the system choose a free port; bound_port reads it back before the thread starts.
  const sockaddr_in address = loopback(0);
  ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  // The accept loop in run ends when no connection is waiting; a blocking listener would stall the
  // thread there instead.
  set_socket_blocking(listener_, false);
  port_ = bound_port(listener_);
  thread_ = std::thread([this] { run(); });
}

FaultProxy::~FaultProxy() {
  stopping_ = true;
  thread_.join();
  close_socket(listener_);
}

void FaultProxy::pass() {
  std::lock_guard lock(mutex_);
  // One-shot flags not yet taken by the thread stay raised.
  settings_ = Settings{};
}

void FaultProxy::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  settings_.delay = delay;
}

void FaultProxy::set_throttle(std::size_t bytes_per_second, Direction direction) {
  std::lock_guard lock(mutex_);
  // Written as exclusions so that `both` sets the two entries.
  if (direction != Direction::to_console) settings_.throttle[0] = bytes_per_second;
  if (direction != Direction::to_server) settings_.throttle[1] = bytes_per_second;
}

void FaultProxy::stop_forwarding(Direction direction) {
  std::lock_guard lock(mutex_);
  if (direction != Direction::to_console) settings_.stopped[0] = true;
  if (direction != Direction::to_server) settings_.stopped[1] = true;
}

void FaultProxy::close_side(Side side) {
  std::lock_guard lock(mutex_);
  (side == Side::console ? close_console_ : close_server_) = true;
}

void FaultProxy::reset_all() {
  std::lock_guard lock(mutex_);
  reset_ = true;
}

void FaultProxy::cut_after(std::size_t bytes, Direction direction) {
  std::lock_guard lock(mutex_);
  for (int d = 0; d < 2; ++d) {
    if ((d == 0 && direction == Direction::to_console) ||
        (d == 1 && direction == Direction::to_server)) {
      continue;
    }
    cut_[d] = true;
    cut_bytes_[d] = bytes;
  }
}

std::size_t FaultProxy::forwarded_bytes(Direction direction) const {
  return forwarded_[direction == Direction::to_server ? 0 : 1];
}

std::size_t FaultProxy::open_links() const {
  std::lock_guard lock(mutex_);
  return open_links_;
}

void FaultProxy::apply_commands() {
  std::lock_guard lock(mutex_);
  // Commands reach the links present now, including those accepted in this pass; later connections
  // are not affected.
  for (Link& link : links_) {
    if (close_console_) link.console.reset(kInvalidSocket);
    if (close_server_) link.server.reset(kInvalidSocket);
    if (reset_) link.reset();
    for (int d = 0; d < 2; ++d) {
      if (!cut_[d]) continue;
      link.pipes[d].cutting = true;
      link.pipes[d].cut_left = cut_bytes_[d];
    }
  }
  close_console_ = close_server_ = reset_ = false;
  cut_[0] = cut_[1] = false;
}

void FaultProxy::run() {
  while (!stopping_) {
    for (;;) {
      const int accepted = accept_connection(listener_);
      if (!socket_is_valid(accepted)) break;
      set_socket_blocking(accepted, false);
      set_no_delay(accepted);
      links_.emplace_back().console.reset(accepted);
    }
    apply_commands();
    Settings settings;
    {
      std::lock_guard lock(mutex_);
      // A copy lets the socket work below run without the lock.
      settings = settings_;
    }
    const auto now = Clock::now();
    for (auto link = links_.begin(); link != links_.end();) {
      if (serve(*link, settings, now)) {
        ++link;
      } else {
        link = links_.erase(link);
      }
    }
    {
      std::lock_guard lock(mutex_);
      open_links_ = links_.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (Link& link : links_) link.reset();
  links_.clear();
}

// Moves what may move on one connection; false once the connection is over on both sides.
bool FaultProxy::serve(Link& link, const Settings& settings, Clock::time_point now) {
  if (!link.console && !link.server) return false;
  if (!link.connected) {
    if (settings.stopped[0] && settings.stopped[1]) {
      // The link is down: what the console sends waits here, and a console that gives up takes
      // its attempt with it, as a connection that never got through would be gone.
      char held[kChunkBytes];
      const std::ptrdiff_t got = socket_receive_nonblocking(link.console.get(), held, sizeof held);
      if (got > 0) {
        // Due at once: when the link is allowed to connect, these bytes go out without the
        // configured delay.
        link.pipes[0].pending.push_back({now, std::string(held, held + got)});
        return true;
      }
      if (got < 0 && socket_error_would_block(socket_last_error())) return true;
      link.reset();
      return false;
    }
    FileDescriptor server(open_socket(SOCK_STREAM));
    const sockaddr_in address = loopback(server_port_);
    if (!server ||
        ::connect(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      link.reset();
      return false;
    }
    // Nonblocking only from here: the connect above has to finish before the link counts as
    // connected.
    set_socket_blocking(server.get(), false);
    set_no_delay(server.get());
    link.server = std::move(server);
    link.connected = true;
  }
  char buffer[kChunkBytes];
  for (int d = 0; d < 2; ++d) {
    Link::Pipe& pipe = link.pipes[d];
    FileDescriptor& source = link.source(d);
    FileDescriptor& destination = link.destination(d);
    if (settings.stopped[d]) continue;
    if (source && !pipe.source_ended) {
      // A token bucket: `rate` bytes a second, bursts of a twentieth of a second at most.
      std::size_t budget = kChunkBytes;
      const bool throttled = settings.throttle[d] > 0;
      if (throttled) {
        const double rate = static_cast<double>(settings.throttle[d]);
        const double elapsed = std::chrono::duration<double>(now - pipe.refilled).count();
        // At 100,000 bytes a second a 1 ms pass adds 100 tokens, up to 5,000. Below 10,240 bytes a
        // second the cap is 512, so slow rates can still send small bursts. The cap also limits
        // what builds up while the direction is stopped, since refilled stands still then.
        pipe.tokens = std::clamp(pipe.tokens + rate * elapsed, 0.0, std::max(rate / 20.0, 512.0));
        budget = std::min(kChunkBytes, static_cast<std::size_t>(pipe.tokens));
      } else {
        // A throttle set later then starts without saved tokens.
        pipe.tokens = 0.0;
      }
      pipe.refilled = now;
      if (budget > 0) {
        const std::ptrdiff_t got = socket_receive_nonblocking(source.get(), buffer, budget);
        if (got > 0) {
          if (throttled) pipe.tokens -= static_cast<double>(got);
          pipe.pending.push_back({now + settings.delay, std::string(buffer, buffer + got)});
        } else if (got == 0) {
          pipe.source_ended = true;
        } else if (!socket_error_would_block(socket_last_error())) {
          link.reset();
          return false;
        }
      }
    }
    if (!destination) {
      // With the receiver gone, bytes are read and dropped, so the sender is not held up.
      pipe.pending.clear();
      continue;
    }
    // Only the front is looked at: after the delay is lowered, a newer chunk due earlier still
    // waits its turn, which keeps the stream in order.
    while (!pipe.pending.empty() && pipe.pending.front().due <= now) {
      Link::Chunk& chunk = pipe.pending.front();
      std::size_t count = chunk.bytes.size() - chunk.sent;
      // With 10 bytes left and a chunk of 25, 10 are sent, cut_left falls to 0 and the link is
      // reset with 15 undelivered.
      if (pipe.cutting) count = std::min(count, pipe.cut_left);
      if (count > 0) {
        const std::ptrdiff_t sent =
            socket_send_nonblocking(destination.get(), chunk.bytes.data() + chunk.sent, count);
        if (sent < 0) {
          if (socket_error_would_block(socket_last_error())) break;
          link.reset();
          return false;
        }
        chunk.sent += static_cast<std::size_t>(sent);
        forwarded_[d] += static_cast<std::size_t>(sent);
        if (pipe.cutting) pipe.cut_left -= static_cast<std::size_t>(sent);
      }
      if (pipe.cutting && pipe.cut_left == 0) {
        link.reset();
        return false;
      }
      // The destination took only part; the rest goes in a later pass.
      if (chunk.sent < chunk.bytes.size()) break;
      pipe.pending.pop_front();
    }
  }
  // A close from either end travels on once everything before it has been delivered.
  for (const Link::Pipe& pipe : link.pipes) {
    // One finished direction is enough to close both sides.
    if (pipe.source_ended && pipe.pending.empty()) {
      link.console.reset(kInvalidSocket);
      link.server.reset(kInvalidSocket);
      return false;
    }
  }
  return true;
}

}  // namespace tallywick::test
