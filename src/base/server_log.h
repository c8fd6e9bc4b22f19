#pragma once

// The server's log: one line per event on standard error, "tallywick: " + text + newline. Every
// line is also kept, without the prefix, in the recent-events list that the status action shows
// (base/recent_events.h); there it names the peer the logging thread serves, if any.

#include <string>
#include <string_view>

namespace tallywick {

// Writes the whole line in one call, so lines from different threads do not interleave.
void log_event(std::string_view text);

// An event for the recent-events list only: standard error keeps exactly its lines.
void note_event(std::string_view text);

// Text that came from a client (session ids, control names, reasons) with every control byte and
// the backslash escaped ("\x0a", "\\"), so one event always stays on one log line.
std::string escape_log_text(std::string_view text);

// While one lives, the events its thread logs or notes are kept in the recent-events list with
// " address=" + the peer's address appended, so a user can tell two consoles apart. Scopes nest;
// the innermost one counts.
class PeerAddressScope {
 public:
  explicit PeerAddressScope(std::string address);
  ~PeerAddressScope();
  PeerAddressScope(const PeerAddressScope&) = delete;
  PeerAddressScope& operator=(const PeerAddressScope&) = delete;

 private:
  const std::string address;
  const std::string* const outer;
};

}  // namespace tallywick
