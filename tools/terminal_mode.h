#pragma once

// The terminal of the live view. While a TerminalSession lives, SIGINT, SIGTERM, SIGHUP and
// SIGQUIT only ask the view to stop (stop_requested), and when standard input is a terminal it
// reads keys one at a time without echo and the cursor is hidden. The terminal's own settings
// come back on every way out: the destructor, exit(), a suspend (Ctrl-Z; raw mode returns on
// resume) and a crash signal (restored, then the signal takes its default course).
// One session at a time.

#include <string>

namespace tallywick {

class TerminalSession {
 public:
  TerminalSession();
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool stop_requested() const;
  // True once after the process was resumed from a suspend: the screen needs a full redraw.
  bool take_resumed();
  // Standard input's bytes that are available now (an empty text when none), without waiting.
  // Sets `ended` when standard input is closed.
  std::string read_available(bool& ended);
};

}  // namespace tallywick
