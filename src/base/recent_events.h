#pragma once

// The log's recent past, kept in memory for the status action: REAPER on Windows and macOS shows
// standard error to nobody, so the status box is where a user sees why a console did not connect.
// Only the last kRecentEventCapacity events are kept, each with the wall-clock time it happened;
// nothing is written to disk. Safe to use from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

inline constexpr std::size_t kRecentEventCapacity = 20;
// Longer texts are cut (a client can make a log line as long as a frame).
inline constexpr std::size_t kMaxRecentEventBytes = 240;

struct RecentEvent {
  // When it happened; for repeats, the latest one.
  std::chrono::system_clock::time_point time;
  std::string text;
  // The same text several times in a row is kept once (a console that keeps asking for
  // discovery would push everything else out).
  std::uint32_t repeats = 1;
};

void remember_event(std::string_view text);
// Oldest first.
std::vector<RecentEvent> recent_events();
void forget_recent_events();

// One line per event, oldest first: local time, two spaces, the text, and " (N times)" for
// repeats; "none" on a line of its own when there are none.
std::string format_recent_events(const std::vector<RecentEvent>& events);

}  // namespace tallywick
