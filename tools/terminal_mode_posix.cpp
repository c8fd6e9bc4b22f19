/*
 * Puts the terminal into raw mode for the life of a session and turns signals into flags that the
 * view polls. The constructor saves the settings, installs the handlers and enters raw mode last;
 * the destructor undoes this. Handlers and methods meet only in the globals below, with
 * g_raw_active telling whether there is anything to restore. That flag lets the destructor, exit
 * and the signal handlers all call restore_terminal without undoing things twice.
 */
#include "terminal_mode.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace tallywick {
namespace {

constexpr std::array<int, 4> kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 5> kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

// Shared with the signal handlers, hence plain globals of async-signal-safe types.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_resumed = 0;
volatile std::sig_atomic_t g_raw_active = 0;
termios g_saved{};
termios g_raw{};
// Indexed by signal number; an entry is meaningful only after install has run for that signal.
struct sigaction g_previous[NSIG];

void write_text(const char* text, std::size_t size) {
  // Nothing useful can be done about a failed write to the terminal here.
  const ssize_t ignored = ::write(STDOUT_FILENO, text, size);
  static_cast<void>(ignored);
}

// Async-signal-safe: tcsetattr and write only.
void restore_terminal() {
  if (g_raw_active == 0) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  write_text(kShowCursor, sizeof kShowCursor - 1);
  // Cleared last, so a crash signal arriving midway restores again instead of finding the flag
  // already down.
  g_raw_active = 0;
}

void enter_raw() {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw);
  write_text(kHideCursor, sizeof kHideCursor - 1);
  g_raw_active = 1;
}

void on_stop_signal(int) { g_stop = 1; }

void on_crash_signal(int signal_number) {
  restore_terminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Suspend with the terminal as the shell expects it, and take raw mode back on resume.
void on_suspend(int) {
  // The handler can interrupt code that is about to look at errno, such as the EINTR test in
  // read_available.
  const int saved_errno = errno;
  // Has to be read before restore_terminal clears the flag.
  const bool was_raw = g_raw_active != 0;
  restore_terminal();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  // SIGTSTP is blocked while its own handler runs; without unblocking it, the raise below would
  // not stop the process at this point.
  sigaddset(&suspend, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(SIGTSTP);
  // Execution continues here after SIGCONT.
  struct sigaction again {};
  // The default action was put in place to make the stop happen, so the handler must be installed
  // again for the next Ctrl-Z.
  again.sa_handler = on_suspend;
  sigemptyset(&again.sa_mask);
  ::sigaction(SIGTSTP, &again, nullptr);
  if (was_raw) enter_raw();
  g_resumed = 1;
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, &g_previous[signal_number]);
}

void restore_handler(int signal_number) {
  ::sigaction(signal_number, &g_previous[signal_number], nullptr);
}

}  // namespace

TerminalSession::TerminalSession() {
  g_stop = 0;
  g_resumed = 0;
  for (const int signal_number : kStopSignals) install(signal_number, on_stop_signal, 0);
  // Without a terminal on standard input only the stop handlers are in place, and g_raw_active
  // stays 0.
  if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  g_raw = g_saved;
  // ISIG is left on, so Ctrl-C and Ctrl-Z still arrive as signals rather than as bytes.
  g_raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  g_raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  g_raw.c_cc[VMIN] = 0;
  g_raw.c_cc[VTIME] = 0;
  for (const int signal_number : kCrashSignals) {
    install(signal_number, on_crash_signal, SA_RESETHAND);
  }
  install(SIGTSTP, on_suspend, 0);
  // A static, so that later sessions in the same process do not register the function again.
  static const bool at_exit_registered = std::atexit(restore_terminal) == 0;
  static_cast<void>(at_exit_registered);
  enter_raw();
}

TerminalSession::~TerminalSession() {
  // Also tells whether the constructor got as far as the crash and suspend handlers;
  // restore_terminal resets it.
  const bool had_terminal = g_raw_active != 0;
  restore_terminal();
  if (had_terminal) {
    for (const int signal_number : kCrashSignals) restore_handler(signal_number);
    restore_handler(SIGTSTP);
  }
  for (const int signal_number : kStopSignals) restore_handler(signal_number);
}

bool TerminalSession::stop_requested() const { return g_stop != 0; }

bool TerminalSession::take_resumed() {
  if (g_resumed == 0) return false;
  g_resumed = 0;
  return true;
}

std::string TerminalSession::read_available(bool& ended) {
  std::string bytes;
  while (true) {
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    // A timeout of 0 makes poll return at once, and the loop goes on until nothing is waiting, so
    // input longer than the buffer is collected whole.
    if (::poll(&entry, 1, 0) <= 0) return bytes;
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // In raw mode a read of 0 only means "nothing now"; elsewhere it is the end of input.
      if (count < 0 || g_raw_active == 0) ended = true;
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace tallywick
