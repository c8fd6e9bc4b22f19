#pragma once

// The consoles the lock refused: per address, how often and when last, for the status action,
// and which refusals get a log line. A scanner refused a thousand times a second must not fill
// the log or push every other event out of the recent list: an address gets a line at its first
// refusal and then at most one per kLinePeriod, and all addresses together at most
// kLinesPerPeriod per period; the count goes on regardless. Only the kRememberedAddresses most
// recently refused addresses are kept (one that comes back after being dropped starts anew).
// Safe from any thread; its own mutex is held only to count or copy.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "net/ipv4_address.h"

namespace tallywick {

struct RefusedConsole {
  Ipv4Address address;
  std::uint64_t count = 0;
  std::chrono::system_clock::time_point last_refused;
};

class RefusalRecord {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  static constexpr std::size_t kRememberedAddresses = 16;
  static constexpr std::chrono::seconds kLinePeriod{60};
  static constexpr std::size_t kLinesPerPeriod = 10;

  // Counts one refusal of `address` at `now` (`wall_now` for the status action). Returns the
  // address's count when this refusal is to be logged, else nothing.
  std::optional<std::uint64_t> count(Ipv4Address address, SteadyTime now, WallTime wall_now);
  // Most recently refused first.
  std::vector<RefusedConsole> recent() const;

 private:
  struct Entry {
    RefusedConsole console;
    // Which refusal was its last: a number counted up by every refusal, so that the order
    // holds for refusals within one tick of the clock too.
    std::uint64_t last_refusal = 0;
    // When its last line went out; empty before its first.
    std::optional<SteadyTime> last_line;
  };

  // Whether one more line fits in the period that `now` falls in; counts it when it does.
  bool take_line(SteadyTime now);

  mutable std::mutex mutex;
  std::vector<Entry> entries;
  std::uint64_t refusals = 0;
  std::optional<SteadyTime> period_start;
  std::size_t lines_in_period = 0;
};

}  // namespace tallywick
