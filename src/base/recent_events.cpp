#include "base/recent_events.h"

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <type_traits>

#include "base/local_time.h"

namespace tallywick {
namespace {

using Clock = std::chrono::system_clock;

struct Slot {
  Clock::rep time = 0;
  std::uint32_t repeats = 0;
  std::uint16_t size = 0;
  char text[kMaxRecentEventBytes] = {};
};

// Server threads log until they are joined, and at process exit that may happen while static
// objects are being destroyed. So the store has nothing to destroy: fixed slots, and a lock made
// of one atomic flag (std::mutex has a destructor on some systems).
struct Store {
  std::atomic_flag busy;
  std::array<Slot, kRecentEventCapacity> slots{};
  std::size_t next = 0;   // where the next event goes
  std::size_t count = 0;  // events held, up to the capacity
};
static_assert(std::is_trivially_destructible_v<Store>);

constinit Store store;

// Held for a copy of at most a few kilobytes, so waiting is a short spin.
class StoreLock {
 public:
  StoreLock() {
    while (store.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~StoreLock() { store.busy.clear(std::memory_order_release); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
};

// The longest start of `text` that fits in `limit` bytes without splitting a UTF-8 sequence.
std::string_view whole_characters(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Back up over continuation bytes (10xxxxxx) to the start of the sequence that was cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

// The text as it is kept: cut to the slot, with "..." where it was cut.
std::string kept_text(std::string_view text) {
  constexpr std::string_view kCut = "...";
  if (text.size() <= kMaxRecentEventBytes) return std::string(text);
  std::string kept(whole_characters(text, kMaxRecentEventBytes - kCut.size()));
  kept.append(kCut);
  return kept;
}

bool holds(const Slot& slot, std::string_view text) {
  return std::string_view(slot.text, slot.size) == text;
}

}  // namespace

void remember_event(std::string_view text) {
  const std::string kept = kept_text(text);
  const Clock::rep now = Clock::now().time_since_epoch().count();
  const StoreLock lock;
  if (store.count > 0) {
    Slot& latest = store.slots[(store.next + kRecentEventCapacity - 1) % kRecentEventCapacity];
    if (holds(latest, kept)) {
      if (latest.repeats < UINT32_MAX) ++latest.repeats;
      latest.time = now;
      return;
    }
  }
  Slot& slot = store.slots[store.next];
  slot.time = now;
  slot.repeats = 1;
  slot.size = static_cast<std::uint16_t>(kept.size());
  std::memcpy(slot.text, kept.data(), kept.size());
  store.next = (store.next + 1) % kRecentEventCapacity;
  if (store.count < kRecentEventCapacity) ++store.count;
}

std::vector<RecentEvent> recent_events() {
  std::array<Slot, kRecentEventCapacity> slots;
  std::size_t next = 0;
  std::size_t count = 0;
  {
    const StoreLock lock;
    slots = store.slots;
    next = store.next;
    count = store.count;
  }
  std::vector<RecentEvent> events;
  events.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Slot& slot = slots[(next + kRecentEventCapacity - count + i) % kRecentEventCapacity];
    events.push_back(RecentEvent{Clock::time_point(Clock::duration(slot.time)),
                                 std::string(slot.text, slot.size), slot.repeats});
  }
  return events;
}

void forget_recent_events() {
  const StoreLock lock;
  store.next = 0;
  store.count = 0;
}

std::string format_recent_events(const std::vector<RecentEvent>& events) {
  if (events.empty()) return "none\n";
  std::string text;
  for (const RecentEvent& event : events) {
    text.append(local_time_text(event.time)).append("  ").append(event.text);
    if (event.repeats > 1)
      text.append(" (").append(std::to_string(event.repeats)).append(" times)");
    text.push_back('\n');
  }
  return text;
}

}  // namespace tallywick
