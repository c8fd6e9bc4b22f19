/*
 * Reaches the host's extension state through three function pointers, each tested before use
 * because it may be null. Until resolve() has run, nothing is read, and store() and forget()
 * return false.
 */
#include "plugin/console_lock_setting.h"

namespace tallywick {

void ConsoleLockSetting::resolve(LookupFn lookup) {
  set_ext_state =
      lookup != nullptr ? reinterpret_cast<SetExtStateFn>(lookup("SetExtState")) : nullptr;
  get_ext_state =
      lookup != nullptr ? reinterpret_cast<GetExtStateFn>(lookup("GetExtState")) : nullptr;
  delete_ext_state =
      lookup != nullptr ? reinterpret_cast<DeleteExtStateFn>(lookup("DeleteExtState")) : nullptr;
}

// The delete function is not required, since forget() can clear the value without it.
bool ConsoleLockSetting::persists() const {
  return set_ext_state != nullptr && get_ext_state != nullptr;
}

std::optional<std::string> ConsoleLockSetting::stored_text() const {
  if (get_ext_state == nullptr) return std::nullopt;
  const char* const text = get_ext_state(kSection, kKey);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

bool ConsoleLockSetting::store(Ipv4Address address) const {
  if (!persists()) return false;
  set_ext_state(kSection, kKey, ipv4_text(address).c_str(), true);
  return true;
}

bool ConsoleLockSetting::forget() const {
  if (!persists()) return false;
  // An empty value reads as none, on a host that cannot delete as well.
  if (delete_ext_state != nullptr) {
    // The true is the persist flag: without it the address would still be in the host's file and
    // return after a restart.
    delete_ext_state(kSection, kKey, true);
  } else {
    set_ext_state(kSection, kKey, "", true);
  }
  return true;
}

}  // namespace tallywick
