#pragma once

// The server's log: one line per event on standard error, "tallywick: " + text + newline.

#include <string>
#include <string_view>

namespace tallywick {

// Writes the whole line in one call, so lines from different threads do not interleave.
void log_event(std::string_view text);

// Text that came from a client (session ids, control names, reasons) with every control byte and
// the backslash escaped ("\x0a", "\\"), so one event always stays on one log line.
std::string escape_log_text(std::string_view text);

}  // namespace tallywick
