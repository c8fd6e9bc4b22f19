#pragma once

// A loopback TCP proxy that sits between a test console and the server and plays the network a
// console meets on Wi-Fi: on command it adds delay, throttles, stops forwarding without closing
// (a dead link: nothing arrives, nothing is closed, and new connections wait too), closes one
// side, resets (RST), or cuts a stream after a number of bytes (in the middle of a frame). One
// thread moves every byte; commands take effect within a millisecond or two.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <atomic>

namespace tallywick::test {

class FaultProxy {
 public:
  enum class Direction { to_server, to_console, both };
  enum class Side { console, server };

  // Listens on an ephemeral loopback port and forwards every accepted connection to
  // 127.0.0.1:`server_port`.
  explicit FaultProxy(std::uint16_t server_port);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::uint16_t port() const { return port_; }

  // Forwarding again in both directions, without delay or throttle; bytes held meanwhile flow
  // on, and connections that waited reach the server now.
  void pass();
  // Every byte is held this long before it goes on.
  void set_delay(std::chrono::milliseconds delay);
  // At most this many bytes per second in `direction` (0: no limit). The proxy reads no faster,
  // so the sender's socket fills as it would in front of a slow link.
  void set_throttle(std::size_t bytes_per_second, Direction direction);
  // Nothing is read or forwarded in `direction`, and nothing is closed. With `both`, new
  // connections are accepted but not connected onward until `pass`.
  void stop_forwarding(Direction direction);
  // An orderly close of one side of every open connection; the other side is left open and
  // silent, as when a close is lost on the way.
  void close_side(Side side);
  // An abortive close (RST) of both sides of every open connection.
  void reset_all();
  // Forwards `bytes` more bytes in `direction` on every open connection, then resets it.
  void cut_after(std::size_t bytes, Direction direction);

  // Connections accepted and not yet closed on both sides.
  std::size_t open_links() const;
  // Bytes delivered so far in one direction (not `both`).
  std::size_t forwarded_bytes(Direction direction) const;

 private:
  struct Link;
  struct Settings {
    std::chrono::milliseconds delay{0};
    std::size_t throttle[2] = {0, 0};  // bytes per second, indexed by direction
    bool stopped[2] = {false, false};
  };

  void run();
  bool serve(Link& link, const Settings& settings, std::chrono::steady_clock::time_point now);
  void apply_commands();

  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::uint16_t server_port_;

  mutable std::mutex mutex_;
  Settings settings_;
  // One-shot commands, carried out by the proxy's thread.
  bool close_console_ = false;
  bool close_server_ = false;
  bool reset_ = false;
  std::size_t cut_bytes_[2] = {0, 0};
  bool cut_[2] = {false, false};
  std::size_t open_links_ = 0;

  std::atomic<std::size_t> forwarded_[2] = {0, 0};
  std::list<Link> links_;  // the proxy's thread only
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tallywick::test
