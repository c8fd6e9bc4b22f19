/*
 * Counts refusals per address and decides which of them get a log line. A refusal updates its
 * address's entry, then must pass two limits: one on lines per address and one shared by all
 * addresses. The mutex guards all of this state; take_line does not lock and relies on count
 * holding it.
 */
#include "net/refusal_record.h"

#include <algorithm>

namespace tallywick {

std::optional<std::uint64_t> RefusalRecord::count(Ipv4Address address, SteadyTime now,
                                                  WallTime wall_now) {
  std::lock_guard lock(mutex);
  auto entry = std::find_if(entries.begin(), entries.end(), [address](const Entry& known) {
    return known.console.address == address;
  });
  if (entry == entries.end()) {
    // Eviction drops the count and line time too, so an address that returns later starts again at
    // 1.
    if (entries.size() >= kRememberedAddresses) {
      // The address refused longest ago makes room.
      entries.erase(std::min_element(entries.begin(), entries.end(),
                                     [](const Entry& left, const Entry& right) {
                                       return left.last_refusal < right.last_refusal;
                                     }));
    }
    entries.push_back(Entry{RefusedConsole{address, 0, wall_now}, 0, std::nullopt});
    entry = entries.end() - 1;
  }
  const bool line_due = !entry->last_line || now - *entry->last_line >= kLinePeriod;
  ++entry->console.count;
  entry->console.last_refused = wall_now;
  // A running number orders refusals even when clock readings are equal or the wall clock is set
  // back.
  entry->last_refusal = ++refusals;
  // The address's own limit is tested first, so a repeat within its period uses up no shared line.
  // Silent refusals still count and show in the next number returned.
  if (!line_due || !take_line(now)) return std::nullopt;
  entry->last_line = now;
  return entry->console.count;
}

bool RefusalRecord::take_line(SteadyTime now) {
  if (!period_start || now - *period_start >= kLinePeriod) {
    period_start = now;
    lines_in_period = 0;
  }
  if (lines_in_period >= kLinesPerPeriod) return false;
  ++lines_in_period;
  return true;
}

std::vector<RefusedConsole> RefusalRecord::recent() const {
  std::vector<Entry> copy;
  {
    std::lock_guard lock(mutex);
    // Only the copy needs the lock; sorting afterwards does not hold up count.
    copy = entries;
  }
  std::sort(copy.begin(), copy.end(), [](const Entry& left, const Entry& right) {
    return left.last_refusal > right.last_refusal;
  });
  std::vector<RefusedConsole> consoles;
  consoles.reserve(copy.size());
  for (const Entry& entry : copy) consoles.push_back(entry.console);
  return consoles;
}

}  // namespace tallywick
