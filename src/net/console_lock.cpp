/*
 * Each setter replaces the whole lock with one atomic store, and each reader decides from one
 * load.
 */
#include "net/console_lock.h"

namespace tallywick {

void ConsoleLock::allow_any() { word.store(0); }

void ConsoleLock::allow_only(Ipv4Address address) { word.store(kLockedBit | address.value); }

void ConsoleLock::refuse_every() { word.store(kLockedBit | kNoAddressBit); }

ConsoleLockState ConsoleLock::state() const {
  const std::uint64_t current = word.load();
  if ((current & kLockedBit) == 0) return {};
  // Checked before the address is extracted, or locked-to-none would read as locked to 0.0.0.0.
  if ((current & kNoAddressBit) != 0) return ConsoleLockState{true, std::nullopt};
  return ConsoleLockState{true, Ipv4Address{static_cast<std::uint32_t>(current & 0xffffffffu)}};
}

bool ConsoleLock::admits(Ipv4Address address) const {
  const std::uint64_t current = word.load();
  // Locked-to-none matches neither value, since kNoAddressBit is in neither.
  return current == 0 || current == (kLockedBit | address.value);
}

}  // namespace tallywick
