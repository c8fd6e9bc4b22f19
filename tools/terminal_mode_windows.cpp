// The live view's terminal on Windows: the console's own modes instead of termios. Keys are read
// as they are pressed, without echo, arrows and the like arriving as the same escape sequences a
// POSIX terminal sends (virtual terminal input), and the output understands the same escape
// sequences (virtual terminal processing, Windows 10 and later). Ctrl-C, Ctrl-Break and closing
// the window only ask the view to stop. Windows has no suspend, so take_resumed never fires.

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "terminal_mode.h"

namespace tallywick {
namespace {

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

std::atomic<bool> g_stop{false};
std::atomic<bool> g_raw_active{false};
DWORD g_saved_input_mode = 0;
DWORD g_saved_output_mode = 0;

HANDLE input_handle() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void write_text(const char* text, DWORD size) {
  DWORD written = 0;
  WriteFile(output_handle(), text, size, &written, nullptr);
}

void restore_terminal() {
  if (!g_raw_active.exchange(false)) return;
  SetConsoleMode(input_handle(), g_saved_input_mode);
  write_text(kShowCursor, sizeof kShowCursor - 1);
  SetConsoleMode(output_handle(), g_saved_output_mode);
}

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    g_stop = true;
    return TRUE;
  }
  return FALSE;
}

// Characters of the key presses waiting in the console's input, as UTF-8.
std::string read_console_keys(HANDLE input) {
  std::string bytes;
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const wchar_t character = record.Event.KeyEvent.uChar.UnicodeChar;
    if (character == 0) continue;
    char utf8[4];
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, &character, 1, utf8, sizeof utf8, nullptr, nullptr);
    for (WORD repeat = 0; repeat < record.Event.KeyEvent.wRepeatCount; ++repeat) {
      bytes.append(utf8, static_cast<std::size_t>(size > 0 ? size : 0));
    }
  }
  return bytes;
}

}  // namespace

TerminalSession::TerminalSession() {
  g_stop = false;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  if (!GetConsoleMode(input_handle(), &g_saved_input_mode) ||
      !GetConsoleMode(output_handle(), &g_saved_output_mode)) {
    return;  // not a console: keys are read from the pipe or file as they come
  }
  SetConsoleMode(input_handle(), (g_saved_input_mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                                     ENABLE_VIRTUAL_TERMINAL_INPUT);
  SetConsoleMode(output_handle(), g_saved_output_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  static const bool at_exit_registered = std::atexit(restore_terminal) == 0;
  static_cast<void>(at_exit_registered);
  g_raw_active = true;
  write_text(kHideCursor, sizeof kHideCursor - 1);
}

TerminalSession::~TerminalSession() {
  restore_terminal();
  SetConsoleCtrlHandler(on_console_event, FALSE);
}

bool TerminalSession::stop_requested() const { return g_stop; }

bool TerminalSession::take_resumed() { return false; }

std::string TerminalSession::read_available(bool& ended) {
  const HANDLE input = input_handle();
  if (g_raw_active) return read_console_keys(input);
  std::string bytes;
  DWORD available = 0;
  const DWORD type = GetFileType(input);
  if (type == FILE_TYPE_PIPE) {
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
      ended = true;  // the writing end has closed
      return bytes;
    }
    if (available == 0) return bytes;
  } else if (type != FILE_TYPE_DISK) {
    return bytes;  // nothing that can be read without waiting
  }
  char buffer[256];
  DWORD count = 0;
  const DWORD wanted =
      type == FILE_TYPE_PIPE && available < sizeof buffer ? available : sizeof buffer;
  if (!ReadFile(input, buffer, wanted, &count, nullptr) || count == 0) {
    ended = true;
    return bytes;
  }
  bytes.append(buffer, count);
  return bytes;
}

}  // namespace tallywick
