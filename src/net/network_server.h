#pragma once

// The extension's network endpoint: a TCP listener with one thread per accepted connection, a UDP
// discovery responder, the one server-wide console session with its tokens, and the update
// binary that a console with another protocol version can download. While the user locked it to
// one console's address, every other address is refused before anything is read or answered.
//
// Locks: `session_mutex` guards the session members and `clients_mutex` the connection threads;
// no code path holds both, nor either one while calling into the track poller (whose own mutex
// is the third lock). The refusal record's mutex is taken alone, only to count or copy.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/console_lock.h"
#include "net/file_descriptor.h"
#include "net/ipv4_address.h"
#include "net/refusal_record.h"
#include "protocol/protocol.h"

namespace tallywick {

class TrackPoller;
class ClientConnection;

class NetworkServer {
 public:
  struct SessionSnapshot {
    std::string session_id = "none";
    std::string reconnect_token;
    std::string client_version;
    bool connected = false;
    // Which accepted hello or reconnect holds the session: every one takes the next number. A
    // console that reconnects while its old connection is still open gets a new number, so the
    // old connection, when it ends, can tell that the session is no longer its to release.
    std::uint64_t attachment = 0;
    // The address the hello or reconnect that holds the session came from.
    std::optional<Ipv4Address> console_address;
  };

  static constexpr std::uint16_t kDefaultPort = 9327;
  // Receive timeout of the listening and the UDP socket: how often each loop sees a stop.
  static constexpr int kAcceptTimeoutMs = 200;
  static constexpr int kListenBacklog = 32;
  // Receive timeout of a fresh connection, and its idle limit until a session starts.
  static constexpr int kHandshakeTimeoutMs = 750;
  static constexpr int kSessionIdleTimeoutMs = 2500;
  // Send timeout of every connection: a peer that takes no byte for this long is dropped, so a
  // console that stops reading cannot hold its thread (and the server's stop) in a send.
  static constexpr int kSendTimeoutMs = 2500;
  // How long after its connection ended a session is held for its reconnect with the mixer kept
  // fresh: the host's timer keeps polling meanwhile. It covers the server's idle limit and the
  // console's dead-link timeout (5 s) with room for the console's retries.
  static constexpr int kReconnectHoldMs = 10000;
  static constexpr const char* kX32BinaryName = "tallywick";

  // An empty data path means the current directory. Port 0 lets the system choose a free port
  // (tests); the bound ports are then readable through bound_tcp_port / bound_udp_port.
  explicit NetworkServer(std::filesystem::path data_path, std::uint16_t tcp_port = kDefaultPort,
                         std::uint16_t udp_port = kDefaultPort);
  ~NetworkServer();
  NetworkServer(const NetworkServer&) = delete;
  NetworkServer& operator=(const NetworkServer&) = delete;

  // Lifecycle (host main thread). start may rethrow std::system_error when a listener thread
  // cannot be created; stop joins every server thread.
  bool start();
  void stop();
  bool running() const;
  // Why the last start left the server without a TCP listener (the log line, e.g. "failed to
  // bind TCP port 9327: Address already in use"); empty when it listens. start opens the
  // listener before it returns, so the answer is known then. Read on the thread that starts.
  const std::string& tcp_listen_failure() const;
  // Not owned; may stay null. Called before start.
  void set_track_poller(TrackPoller* new_poller);
  // Tests shorten the hold.
  void set_reconnect_hold(std::chrono::milliseconds hold);

  // The ports the listeners are bound to right now; 0 while not bound.
  std::uint16_t bound_tcp_port() const;
  std::uint16_t bound_udp_port() const;

  // The session and its tokens. Each operation is atomic under session_mutex.
  // `console`: the address the hello came from.
  SessionSnapshot start_new_session(std::string_view client_version,
                                    std::optional<Ipv4Address> console = std::nullopt);
  std::string issue_update_token();
  // On success the connection's new attachment number goes to `attachment` when given.
  bool reconnect_session(std::string_view session_id, std::string_view reconnect_token,
                         std::string_view client_version, std::uint64_t* attachment = nullptr,
                         std::optional<Ipv4Address> console = std::nullopt);
  bool session_is_current(std::string_view session_id) const;
  // The session is current and `attachment` is the hello or reconnect that holds it now.
  bool attachment_is_current(std::string_view session_id, std::uint64_t attachment) const;
  bool update_token_is_current(std::string_view token) const;
  // Marks the session disconnected only while `attachment` holds it; true when it did.
  bool mark_disconnected(std::string_view session_id, std::uint64_t attachment);
  SessionSnapshot session_snapshot() const;
  // Any thread; the host's timer polls the mixer while this is true. True while a session is
  // connected, and for the reconnect hold after its connection ended: a console that comes back
  // meanwhile gets the mixer as it is at once. False before the first session and once the hold
  // has run out (a session attaching then may wait for one poll cycle).
  bool keeps_mixer_fresh() const;

  // The console lock (host main thread sets it, any thread reads it). Off by default: every
  // address is served. Locked, a connection from any other address is closed right after its
  // accept without a byte read, a datagram from one gets no answer, and a connection already
  // open from one is closed at its next turn.
  void allow_any_console();
  void allow_only_console(Ipv4Address address);
  // Locked to no address: while the stored lock cannot be read, no console is served.
  void refuse_every_console();
  ConsoleLockState console_lock_state() const;
  bool admits_console(Ipv4Address address) const;
  // The addresses refused lately with their counts, most recent first.
  std::vector<RefusedConsole> refused_consoles() const;

  // The update binary "tallywick" in the data path, read afresh on every call.
  std::filesystem::path x32_binary_path() const;
  X32UpdateInfo x32_update_info() const;
  // Standard Base64 of the whole file; empty when it cannot be read (or is empty).
  std::string read_x32_binary_base64() const;

 private:
  friend class ClientConnection;

  // One accepted connection's thread. `finished` is set as the thread's last act, after its
  // socket is closed, so the accept loop may join it without waiting.
  struct ClientThread {
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  // The bound, listening TCP socket, or kInvalidSocket with the failure logged and kept.
  int open_tcp_listener();
  void run_tcp(int listener);
  void run_udp();
  void accept_loop(int listener);
  void discovery_loop(int socket);
  // True when the lock admits `peer`; otherwise counts the refusal of `request` and logs it
  // within the refusal record's limits.
  bool admit_peer(const sockaddr_in& peer, const char* request);
  void start_client_thread(FileDescriptor socket, Ipv4Address peer, std::string peer_address);
  void run_client_thread(FileDescriptor socket, Ipv4Address peer, std::string peer_address,
                         std::atomic<bool>& finished);
  void reap_finished_client_threads();
  void join_client_threads();
  void handle_tcp_client(int socket, Ipv4Address peer);
  std::uint64_t take_fallback_revision();
  std::uint16_t announced_tcp_port() const;

  std::atomic<bool> stop_requested{false};
  std::atomic<bool> is_running{false};
  std::atomic<int> listen_socket{kInvalidSocket};
  std::atomic<std::uint16_t> tcp_bound_port{0};
  std::atomic<std::uint16_t> udp_bound_port{0};
  std::filesystem::path data_path;
  std::uint16_t tcp_port;
  std::uint16_t udp_port;
  std::string tcp_failure;
  ConsoleLock console_lock;
  RefusalRecord refusals;

  mutable std::mutex session_mutex;
  std::uint64_t next_session_number = 1;
  std::uint64_t next_update_number = 1;
  std::uint64_t next_fallback_revision = 1;
  std::uint64_t next_attachment = 1;
  std::string update_token;
  SessionSnapshot session;
  // When the session's connection ended; the hold runs from here.
  std::chrono::steady_clock::time_point session_released_at;
  std::chrono::milliseconds reconnect_hold{kReconnectHoldMs};

  std::thread tcp_thread;
  std::thread udp_thread;
  TrackPoller* poller = nullptr;

  std::mutex clients_mutex;
  std::list<ClientThread> client_threads;
};

}  // namespace tallywick
