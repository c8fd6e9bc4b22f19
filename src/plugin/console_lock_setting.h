#pragma once

// The console lock as the host keeps it across restarts: the allowed console's address, in the
// host's extension state with persist (reaper-extstate.ini), section "tallywick", key
// "allowed_console". No value means any console is served. A host without the extension state
// functions keeps nothing: the lock then lasts until REAPER quits. Host main thread only.

#include <optional>
#include <string>

#include "host/reaper_types.h"
#include "net/ipv4_address.h"

namespace tallywick {

class ConsoleLockSetting {
 public:
  using LookupFn = void* (*)(const char* name);

  static constexpr const char* kSection = "tallywick";
  static constexpr const char* kKey = "allowed_console";

  // Looks the host's functions up; any of them may be missing (a null lookup: all are).
  void resolve(LookupFn lookup);
  // The host can keep the setting and read it back.
  bool persists() const;

  // The text the host keeps, or nothing when it keeps none (or cannot read it).
  std::optional<std::string> stored_text() const;
  // Both false when the host cannot keep the setting.
  bool store(Ipv4Address address) const;
  bool forget() const;

 private:
  SetExtStateFn set_ext_state = nullptr;
  GetExtStateFn get_ext_state = nullptr;
  DeleteExtStateFn delete_ext_state = nullptr;
};

}  // namespace tallywick
