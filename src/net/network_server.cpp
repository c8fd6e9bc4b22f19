// Server lifecycle, the TCP accept loop with its connection threads, and the UDP discovery
// responder; both ask the console lock about every peer before anything else.

#include "net/network_server.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "mixer/track_poller.h"
#include "base/server_log.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"

namespace tallywick {
namespace {

std::string last_error_text() { return socket_error_text(socket_last_error()); }

std::filesystem::path data_path_or_current(std::filesystem::path path) {
  if (!path.empty()) return path;
  std::error_code error;
  return std::filesystem::current_path(error);
}

bool bind_to_port(int descriptor, std::uint16_t port) {
  const sockaddr_in address = make_bind_address(port);
  return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Every thread body ends here instead of letting an exception terminate the host.
template <typename Body>
void run_guarded(const char* thread_name, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    log_event(std::string(thread_name) + " thread exception: " + error.what());
  } catch (...) {
    log_event(std::string(thread_name) + " thread terminated with unknown exception");
  }
}

// Logging needs memory too: when even that fails, the connection is closed without its line.
void log_thread_start_failure(int descriptor, const char* reason) noexcept {
  try {
    log_event("failed to start TCP client thread fd=" + std::to_string(descriptor) +
              " error=" + reason);
  } catch (...) {
  }
}

}  // namespace

NetworkServer::NetworkServer(std::filesystem::path data_path, std::uint16_t tcp_port,
                             std::uint16_t udp_port)
    : data_path(data_path_or_current(std::move(data_path))),
      tcp_port(tcp_port),
      udp_port(udp_port) {}

NetworkServer::~NetworkServer() { stop(); }

void NetworkServer::set_track_poller(TrackPoller* new_poller) {
  poller = new_poller;
  // FX polling is switched on only by a console's detail subscription.
  if (poller != nullptr) poller->set_fx_polling_enabled(false);
}

void NetworkServer::set_reconnect_hold(std::chrono::milliseconds hold) {
  std::lock_guard lock(session_mutex);
  reconnect_hold = hold;
}

bool NetworkServer::start() {
  bool expected = false;
  if (!is_running.compare_exchange_strong(expected, true)) return true;
  if (!initialize_socket_platform()) {
    is_running = false;
    return false;
  }
  stop_requested = false;
  try {
    // Opened here rather than on the accept thread, so that whoever starts the server knows at
    // once whether consoles can connect. Without a listener only the discovery thread runs.
    const int listener = open_tcp_listener();
    if (socket_is_valid(listener))
      tcp_thread = std::thread([this, listener] { run_tcp(listener); });
    udp_thread = std::thread([this] { run_udp(); });
  } catch (...) {
    stop_requested = true;
    is_running = false;
    if (tcp_thread.joinable()) tcp_thread.join();
    const int listener = listen_socket.exchange(kInvalidSocket);
    if (socket_is_valid(listener)) close_socket(listener);
    tcp_bound_port = 0;
    shutdown_socket_platform();
    throw;
  }
  return true;
}

void NetworkServer::stop() {
  if (!is_running.exchange(false)) return;
  stop_requested = true;
  // Closed here exactly once: the accept thread finds -1 and only forgets it.
  const int listener = listen_socket.exchange(kInvalidSocket);
  if (socket_is_valid(listener)) close_socket(listener);
  if (tcp_thread.joinable()) tcp_thread.join();
  if (udp_thread.joinable()) udp_thread.join();
  join_client_threads();
  shutdown_socket_platform();
}

bool NetworkServer::running() const { return is_running; }

const std::string& NetworkServer::tcp_listen_failure() const { return tcp_failure; }

std::uint16_t NetworkServer::bound_tcp_port() const { return tcp_bound_port; }

std::uint16_t NetworkServer::bound_udp_port() const { return udp_bound_port; }

int NetworkServer::open_tcp_listener() {
  tcp_failure.clear();
  // Held as a plain descriptor, not a FileDescriptor: once published in listen_socket, stop()
  // may close it, and whoever takes it out of listen_socket is the one who closes it.
  const int listener = open_socket(SOCK_STREAM);
  if (!socket_is_valid(listener)) {
    tcp_failure = "failed to create TCP socket: " + last_error_text();
  } else {
    set_reuse_addr(listener);
    set_receive_timeout(listener, kAcceptTimeoutMs);
    if (!bind_to_port(listener, tcp_port)) {
      tcp_failure =
          "failed to bind TCP port " + std::to_string(tcp_port) + ": " + last_error_text();
    } else if (::listen(listener, kListenBacklog) != 0) {
      tcp_failure =
          "failed to listen on TCP port " + std::to_string(tcp_port) + ": " + last_error_text();
    }
  }
  if (!tcp_failure.empty()) {
    if (socket_is_valid(listener)) close_socket(listener);
    log_event(tcp_failure);
    return kInvalidSocket;
  }
  tcp_bound_port = bound_port(listener);
  listen_socket = listener;
  return listener;
}

void NetworkServer::run_tcp(int listener) {
  run_guarded("TCP accept", [this, listener] { accept_loop(listener); });
  tcp_bound_port = 0;
  if (listen_socket.exchange(kInvalidSocket) == listener) close_socket(listener);
}

void NetworkServer::accept_loop(int listener) {
  while (!stop_requested) {
    reap_finished_client_threads();
    sockaddr_in peer{};
    FileDescriptor client(accept_connection(listener, &peer));
    if (!client) {
      const int error = socket_last_error();
      if (!socket_error_is_retryable(error) && !stop_requested) {
        log_event("failed to accept TCP client: " + socket_error_text(error));
        // Errors such as running out of descriptors come back at once: pausing for one accept
        // period keeps the loop from spinning and flooding the log until they clear.
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptTimeoutMs));
      }
      continue;
    }
    // A refused peer's connection is closed here, before a byte of it is read.
    if (!admit_peer(peer, "TCP connection closed unread")) continue;
    set_no_delay(client.get());
    set_receive_timeout(client.get(), kHandshakeTimeoutMs);
    set_send_timeout(client.get(), kSendTimeoutMs);
    const int descriptor = client.get();
    // Whatever fails while starting the connection (no thread left, no memory for its list
    // entry, its thread's state or its address text) costs this one connection, which is closed,
    // and never the accept thread.
    try {
      start_client_thread(std::move(client), ipv4_of(peer), address_text(peer));
    } catch (const std::exception& error) {
      log_thread_start_failure(descriptor, error.what());
    } catch (...) {
      log_thread_start_failure(descriptor, "unknown exception");
    }
  }
}

// Throws when the thread cannot be started; the connection is then closed (its descriptor goes
// down with the thread's callable) and the caller goes on accepting.
void NetworkServer::start_client_thread(FileDescriptor socket, Ipv4Address peer,
                                        std::string peer_address) {
  const PeerAddressScope peer_scope(peer_address);
  std::lock_guard lock(clients_mutex);
  ClientThread& entry = client_threads.emplace_back();
  try {
    entry.thread = std::thread([this, &finished = entry.finished, connection = std::move(socket),
                                peer, peer_address]() mutable {
      run_client_thread(std::move(connection), peer, std::move(peer_address), finished);
    });
  } catch (...) {
    client_threads.pop_back();
    throw;
  }
}

void NetworkServer::run_client_thread(FileDescriptor socket, Ipv4Address peer,
                                      std::string peer_address, std::atomic<bool>& finished) {
  // Every event of this connection, its end and any escaped exception included, names the peer
  // in the recent-events list.
  const PeerAddressScope peer_scope(std::move(peer_address));
  try {
    handle_tcp_client(socket.get(), peer);
  } catch (const std::exception& error) {
    log_event(std::string("TCP client thread exception: ") + error.what());
  } catch (...) {
    log_event("TCP client thread terminated with unknown exception");
  }
  socket.reset();
  finished = true;
}

void NetworkServer::reap_finished_client_threads() {
  std::lock_guard lock(clients_mutex);
  for (auto entry = client_threads.begin(); entry != client_threads.end();) {
    if (entry->finished) {
      entry->thread.join();
      entry = client_threads.erase(entry);
    } else {
      ++entry;
    }
  }
}

void NetworkServer::join_client_threads() {
  std::lock_guard lock(clients_mutex);
  for (ClientThread& entry : client_threads) {
    if (entry.thread.joinable()) entry.thread.join();
  }
  client_threads.clear();
}

void NetworkServer::run_udp() {
  run_guarded("UDP discovery", [this] {
    FileDescriptor socket(open_socket(SOCK_DGRAM));
    if (!socket) {
      log_event("failed to create UDP socket: " + last_error_text());
      return;
    }
    set_reuse_addr(socket.get());
    set_receive_timeout(socket.get(), kAcceptTimeoutMs);
    disable_udp_connection_reset(socket.get());
    if (!bind_to_port(socket.get(), udp_port)) {
      log_event("failed to bind UDP port " + std::to_string(udp_port) + ": " + last_error_text());
      return;
    }
    udp_bound_port = bound_port(socket.get());
    discovery_loop(socket.get());
    udp_bound_port = 0;
  });
}

void NetworkServer::discovery_loop(int socket) {
  std::vector<char> buffer(kMaxDiscoveryDatagramBytes);
  while (!stop_requested) {
    // The socket's receive timeout bounds the receive as well, but not on every system (Wine
    // ignores it for datagrams): the wait keeps the stop flag seen within one period everywhere.
    if (wait_readable(socket, kAcceptTimeoutMs) == ReadyState::timed_out) continue;
    sockaddr_in sender{};
    const std::ptrdiff_t received =
        socket_receive_from(socket, buffer.data(), buffer.size(), sender);
    if (received < 0) {
      const int error = socket_last_error();
      if (!socket_error_is_retryable(error)) {
        log_event("failed to receive UDP discovery packet: " + socket_error_text(error));
      }
      continue;
    }
    // A refused peer's datagram is neither parsed nor answered.
    if (!admit_peer(sender, "discovery request not answered")) continue;
    const auto request = parse_discovery_request(
        std::string_view(buffer.data(), static_cast<std::size_t>(received)));
    if (!request) continue;
    {
      const PeerAddressScope peer(address_text(sender));
      note_event("discovery request answered protocol=" +
                 std::to_string(request->protocol_version));
    }
    const SessionSnapshot current = session_snapshot();
    const std::string reply = make_discovery_response(
        *request, current.session_id, current.connected, announced_tcp_port(), x32_update_info());
    socket_send_to(socket, reply.data(), reply.size(), sender);
  }
}

// The configured port; when the system chose one (port 0), the one actually bound.
std::uint16_t NetworkServer::announced_tcp_port() const {
  return tcp_port != 0 ? tcp_port : bound_tcp_port();
}

}  // namespace tallywick
