#pragma once

// The console lock as the user works it: the two actions, the lock restored at load from what
// the host keeps, and the lock's lines in the status text. Host main thread only.

#include <string>

#include "net/network_server.h"
#include "plugin/console_lock_setting.h"

namespace tallywick {

inline constexpr const char* kLockActionName = "TALLYWICK: allow only the console connected now";
inline constexpr const char* kUnlockActionName = "TALLYWICK: allow any console";

// Locks the server to the address of the console that holds the session now and keeps it in
// the host; without a connected console nothing changes. Returns what the user is told.
std::string allow_only_connected_console(NetworkServer* server, const ConsoleLockSetting& setting);
// Unlocks the server and forgets the kept address. Returns what the user is told.
std::string allow_any_console(NetworkServer* server, const ConsoleLockSetting& setting);
// Before the server starts: the lock the host keeps, if any. A kept text that is no address
// locks the server to none, so a damaged setting never opens it to every device.
void restore_console_lock(NetworkServer& server, const ConsoleLockSetting& setting);
// The status text's lines about the lock and the consoles it refused lately.
std::string console_lock_status(const NetworkServer* server, const ConsoleLockSetting& setting);

}  // namespace tallywick
