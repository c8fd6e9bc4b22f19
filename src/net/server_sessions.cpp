// The one console session the server serves at a time, its reconnect token and the update token
// that lets a console with another protocol version download the update binary.

#include <chrono>
#include <string>

#include "net/network_server.h"

namespace tallywick {

NetworkServer::SessionSnapshot NetworkServer::start_new_session(
    std::string_view client_version, std::optional<Ipv4Address> console) {
  std::lock_guard lock(session_mutex);
  const std::string number = std::to_string(next_session_number++);
  session.session_id = "session-" + number;
  session.reconnect_token = "reconnect-" + number;
  session.client_version = std::string(client_version);
  session.connected = true;
  session.attachment = next_attachment++;
  session.console_address = console;
  update_token.clear();  // an update token does not survive a new session
  return session;
}

std::string NetworkServer::issue_update_token() {
  std::lock_guard lock(session_mutex);
  update_token = "update-" + std::to_string(next_update_number++);
  return update_token;
}

bool NetworkServer::reconnect_session(std::string_view session_id, std::string_view reconnect_token,
                                      std::string_view client_version, std::uint64_t* attachment,
                                      std::optional<Ipv4Address> console) {
  std::lock_guard lock(session_mutex);
  // The old connection may not have been noticed as dead yet, so a connected session resumes too;
  // the new attachment number takes the session away from it.
  if (session_id != session.session_id || reconnect_token != session.reconnect_token) {
    return false;
  }
  session.client_version = std::string(client_version);
  session.connected = true;
  session.attachment = next_attachment++;
  session.console_address = console;
  if (attachment != nullptr) *attachment = session.attachment;
  return true;
}

bool NetworkServer::session_is_current(std::string_view session_id) const {
  std::lock_guard lock(session_mutex);
  return session.connected && session_id == session.session_id;
}

bool NetworkServer::attachment_is_current(std::string_view session_id,
                                          std::uint64_t attachment) const {
  std::lock_guard lock(session_mutex);
  return session.connected && session_id == session.session_id && attachment == session.attachment;
}

bool NetworkServer::update_token_is_current(std::string_view token) const {
  std::lock_guard lock(session_mutex);
  return !token.empty() && token == update_token;
}

bool NetworkServer::mark_disconnected(std::string_view session_id, std::uint64_t attachment) {
  std::lock_guard lock(session_mutex);
  // A stale connection ending after another console took over, or after its own console came
  // back on a new connection, leaves the session alone.
  if (session_id != session.session_id || attachment != session.attachment) return false;
  const bool was_connected = session.connected;
  session.connected = false;
  if (was_connected) session_released_at = std::chrono::steady_clock::now();
  return was_connected;
}

NetworkServer::SessionSnapshot NetworkServer::session_snapshot() const {
  std::lock_guard lock(session_mutex);
  return session;
}

bool NetworkServer::keeps_mixer_fresh() const {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(session_mutex);
  if (session.connected) return true;
  // A session that was never connected has no hold (there is none before the first hello).
  return session.attachment != 0 && now - session_released_at < reconnect_hold;
}

std::uint64_t NetworkServer::take_fallback_revision() {
  std::lock_guard lock(session_mutex);
  return next_fallback_revision++;
}

}  // namespace tallywick
