/*
 * Turns the session's state and the kept setting into lock changes on the server, and the outcome
 * into text for the user and the log. The two actions change the running server first and the kept
 * setting second, so the lock takes effect at once even where the host cannot keep it. Restoring
 * runs the other way, from the kept text to the server. The actions and the status text accept a
 * null server and then work from default-constructed values.
 */
#include "plugin/console_lock_actions.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "base/local_time.h"
#include "base/server_log.h"

namespace tallywick {
namespace {

// The refused addresses the status text lists, most recent first.
constexpr std::size_t kShownRefusals = 5;

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

// Gives the end of a sentence that the callers begin. Locked without an address means that nobody
// is served, and that case must be ruled out before the address is dereferenced.
std::string state_text(const ConsoleLockState& state) {
  if (!state.locked) return "off: any console on the network is served.";
  if (!state.allowed) return "on, but the kept address cannot be read: no console is served.";
  return "on: only the console at " + ipv4_text(*state.allowed) + " is served.";
}

}  // namespace

std::string allow_only_connected_console(NetworkServer* server, const ConsoleLockSetting& setting) {
  // One copy serves both the test and the address, so the console checked is the one locked to,
  // even if the session ends meanwhile.
  const NetworkServer::SessionSnapshot session =
      server != nullptr ? server->session_snapshot() : NetworkServer::SessionSnapshot{};
  if (!session.connected || !session.console_address) {
    log_event("console lock: not changed, no console is connected");
    const ConsoleLockState state =
        server != nullptr ? server->console_lock_state() : ConsoleLockState{};
    return "No console is connected now, so there is no console to allow.\n\nConnect the "
           "console you want to keep, then run " +
           quoted(kLockActionName) + " again.\n\nThe console lock stays " + state_text(state);
  }
  const Ipv4Address address = *session.console_address;
  server->allow_only_console(address);
  // The server is already locked here: a false result changes only the wording of the log and the
  // message.
  const bool kept = setting.store(address);
  log_event("console lock: locked to " + ipv4_text(address) +
            (kept ? "" : " (this REAPER cannot keep it across restarts)"));
  std::string message =
      "TALLYWICK now serves only the console at " + ipv4_text(address) +
      ".\n\nAny other device on the network gets no answer from REAPER. If this console's "
      "address changes (a router can hand it a new one), it is refused too: run " +
      quoted(kUnlockActionName) + ", connect the console, and run " + quoted(kLockActionName) +
      " again.\n\n";
  message += kept ? "The lock is kept when REAPER restarts."
                  : "This REAPER cannot keep the lock: after a restart, any console is served "
                    "again.";
  return message;
}

std::string allow_any_console(NetworkServer* server, const ConsoleLockSetting& setting) {
  if (server != nullptr) server->allow_any_console();
  // Runs without a server too, so that the next load finds no address to restore.
  setting.forget();
  log_event("console lock: off, any console is served");
  return "TALLYWICK serves any console on the network again.\n\nTo serve only one console, "
         "connect it and run " +
         quoted(kLockActionName) + ".";
}

void restore_console_lock(NetworkServer& server, const ConsoleLockSetting& setting) {
  const std::optional<std::string> stored = setting.stored_text();
  // No kept text leaves the server's lock untouched, unlike text that fails to parse, which locks
  // it below.
  if (!stored) return;
  const std::optional<Ipv4Address> address = parse_ipv4(*stored);
  if (address) {
    server.allow_only_console(*address);
    log_event("console lock: locked to " + ipv4_text(*address) + " (kept by REAPER)");
    return;
  }
  server.refuse_every_console();
  // Text that failed to parse can hold any characters, so it is escaped for the log.
  log_event("console lock: the kept address '" + escape_log_text(*stored) +
            "' cannot be read, so no console is served; run " + quoted(kUnlockActionName) +
            ", then lock again");
}

std::string console_lock_status(const NetworkServer* server, const ConsoleLockSetting& setting) {
  const ConsoleLockState state =
      server != nullptr ? server->console_lock_state() : ConsoleLockState{};
  std::string text = "Console lock: " + state_text(state) + "\n";
  if (state.locked) {
    // Asks what the host is able to keep, not whether it holds this address.
    text += setting.persists()
                ? "  Kept when REAPER restarts. To serve any console again: " +
                      quoted(kUnlockActionName) + ".\n"
                : "  This REAPER cannot keep it: after a restart, any console is served again.\n";
  } else {
    text += "  To serve only the console connected now: " + quoted(kLockActionName) + ".\n";
  }
  const std::vector<RefusedConsole> refused =
      server != nullptr ? server->refused_consoles() : std::vector<RefusedConsole>{};
  if (refused.empty()) {
    text += "Refused consoles: none\n";
    return text;
  }
  text += "Refused consoles (most recent first):\n";
  // Nothing is sorted here: the order is the one refused_consoles() returns. With seven entries,
  // indexes 0 to 4 are listed and the last two left out; with two, the list's own size ends the
  // loop.
  for (std::size_t index = 0; index < refused.size() && index < kShownRefusals; ++index) {
    const RefusedConsole& console = refused[index];
    text += "  " + ipv4_text(console.address) + ": " + std::to_string(console.count) +
            (console.count == 1 ? " time" : " times") + ", last " +
            local_time_text(console.last_refused) + "\n";
  }
  return text;
}

}  // namespace tallywick
