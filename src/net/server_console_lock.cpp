// The console lock as the server applies it: who may be served, and the refusals it counts and
// logs.

#include <chrono>
#include <string>

#include "base/server_log.h"
#include "net/network_server.h"

namespace tallywick {
namespace {

// Meant for a lock that has just refused a console, so an empty `allowed` is worded as admitting
// nobody.
std::string lock_text(const ConsoleLockState& state) {
  return state.allowed ? "locked to " + ipv4_text(*state.allowed)
                       : std::string("locked to no console (the stored address is unreadable)");
}

}  // namespace

void NetworkServer::allow_any_console() { console_lock.allow_any(); }

void NetworkServer::allow_only_console(Ipv4Address address) { console_lock.allow_only(address); }

void NetworkServer::refuse_every_console() { console_lock.refuse_every(); }

ConsoleLockState NetworkServer::console_lock_state() const { return console_lock.state(); }

bool NetworkServer::admits_console(Ipv4Address address) const {
  return console_lock.admits(address);
}

std::vector<RefusedConsole> NetworkServer::refused_consoles() const { return refusals.recent(); }

// Returns whether the peer may be served; an admitted peer never reaches the refusal record.
// `request` only labels the log line.
bool NetworkServer::admit_peer(const sockaddr_in& peer, const char* request) {
  const Ipv4Address address = ipv4_of(peer);
  if (console_lock.admits(address)) return true;
  // The refusal is counted even when no line is due. A second one from the same address ten
  // seconds after its logged first returns nothing, so it stays out of the log but shows in the
  // next line's total.
  const auto count =
      refusals.count(address, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
  if (count) {
    log_event("console lock: " + lock_text(console_lock.state()) + ", refused " +
              ipv4_text(address) + " (" + request + "; " + std::to_string(*count) +
              (*count == 1 ? " refusal" : " refusals") + " of it so far)");
  }
  return false;
}

}  // namespace tallywick
