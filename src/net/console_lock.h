#pragma once

// Which consoles the server serves: any (the default), only the one at the address the user
// allowed, or none at all while the stored lock could not be read. Read by the accept, discovery
// and connection threads at every connection, datagram and loop; set on the host's main thread.
// One atomic word holds it, so a reader never sees half a change.

#include <atomic>
#include <cstdint>
#include <optional>

#include "net/ipv4_address.h"

namespace tallywick {

struct ConsoleLockState {
  bool locked = false;
  // The one console served while locked; empty while locked means no console is served.
  std::optional<Ipv4Address> allowed;
};

class ConsoleLock {
 public:
  void allow_any();
  void allow_only(Ipv4Address address);
  // Locked, but to no address: the stored lock named none that can be read.
  void refuse_every();

  ConsoleLockState state() const;
  bool admits(Ipv4Address address) const;

 private:
  // 0: open; kLockedBit | address: locked to it; kLockedBit | kNoAddressBit: locked to none.
  static constexpr std::uint64_t kLockedBit = std::uint64_t{1} << 32;
  static constexpr std::uint64_t kNoAddressBit = std::uint64_t{1} << 33;
  std::atomic<std::uint64_t> word{0};
};

}  // namespace tallywick
