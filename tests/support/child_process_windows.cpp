/*
 * Runs a program as a child with its standard input and output on pipes and its standard error in
 * a temp file, so a test can talk to it line by line. The constructor starts the process and
 * closes its own copies of the child's pipe ends. wait_for_output moves what the child wrote into
 * output_ and searches there; error_output rereads the file. The process handle marks a child not
 * yet collected: wait_exit closes it after taking the exit code, and the destructor ends a child
 * that still runs.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "support/child_process.h"

namespace tallywick::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct ChildProcess::Native {
  PROCESS_INFORMATION process{};
  HANDLE stdin_write = nullptr;
  HANDLE stdout_read = nullptr;
  std::filesystem::path log_path;
};

namespace {

std::wstring wide(const std::string& text) { return std::filesystem::path(text).wstring(); }

// One argument as the C runtime splits command lines: quoted, with quotes and the backslashes
// before them escaped.
std::wstring quoted_argument(const std::wstring& argument) {
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: a\"b goes out as a\\\"b, one backslash giving
    // three. Before other characters they stay as they are, as in C:\dir.
    result.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result.push_back(character);
  }
  // The closing quote follows, so trailing backslashes are doubled too; otherwise the last one
  // would escape it and run this argument into the next.
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

// The child's C runtime writes its standard streams in text mode, ending lines in CR LF; the
// tests compare lines as the program wrote them.
std::string without_carriage_returns(std::string text) {
  // The search resumes where the CR stood, so a run such as CR CR LF shrinks to one LF.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

void close_handle(HANDLE& handle) {
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. Clearing the handle makes a
  // second close do nothing.
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command)
    : native_(std::make_unique<Native>()) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE stdin_read = nullptr;
  HANDLE stdout_write = nullptr;
  if (!CreatePipe(&stdin_read, &native_->stdin_write, &inherited, 0) ||
      !CreatePipe(&native_->stdout_read, &stdout_write, &inherited, 0)) {
    return;
  }
  // Our own ends stay with us: a child holding them would never see its input end.
  SetHandleInformation(native_->stdin_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(native_->stdout_read, HANDLE_FLAG_INHERIT, 0);
  std::error_code error;
  native_->log_path =
      std::filesystem::temp_directory_path(error) /
      ("tallywick-child-log-" + std::to_string(Clock::now().time_since_epoch().count()) + ".txt");
  HANDLE log = CreateFileW(native_->log_path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

  std::wstring program = wide(command.front());
  // Only the program path gets backslashes; the arguments keep their slashes.
  for (wchar_t& character : program) {
    if (character == L'/') character = L'\\';
  }
  std::wstring line = quoted_argument(program);
  for (std::size_t i = 1; i < command.size(); ++i) line += L" " + quoted_argument(wide(command[i]));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = stdin_read;
  startup.hStdOutput = stdout_write;
  startup.hStdError = log;
  // The program is named apart from the line, so spaces in its path cannot split it.
  // CreateProcessW may write into the line, hence the mutable buffer.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &native_->process)) {
    native_->process = PROCESS_INFORMATION{};
  }
  // If we kept the child's write end open, reading its output would never report an end after it
  // exits.
  close_handle(stdin_read);
  close_handle(stdout_write);
  close_handle(log);
}

ChildProcess::~ChildProcess() {
  if (native_->process.hProcess != nullptr) {
    if (WaitForSingleObject(native_->process.hProcess, 0) == WAIT_TIMEOUT) {
      // Termination is asynchronous, so wait for it, at most five seconds, before closing the
      // handles and removing the log.
      TerminateProcess(native_->process.hProcess, 1);
      WaitForSingleObject(native_->process.hProcess, 5000);
    }
    close_handle(native_->process.hProcess);
    close_handle(native_->process.hThread);
  }
  close_handle(native_->stdin_write);
  close_handle(native_->stdout_read);
  std::error_code error;
  if (!native_->log_path.empty()) std::filesystem::remove(native_->log_path, error);
}

bool ChildProcess::started() const { return native_->process.hProcess != nullptr; }

bool ChildProcess::write_line(std::string_view line) {
  const std::string text = std::string(line) + "\n";
  DWORD written = 0;
  return native_->stdin_write != nullptr &&
         WriteFile(native_->stdin_write, text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr) &&
         written == text.size();
}

// A pipe cannot be waited on with a timeout, so peek at it every few milliseconds.
bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // output_ keeps what earlier calls read, so text already seen matches at once, even with a zero
  // timeout.
  while (output_.find(text) == std::string::npos) {
    DWORD available = 0;
    if (!PeekNamedPipe(native_->stdout_read, nullptr, 0, nullptr, &available, nullptr)) {
      return false;  // the child closed its output
    }
    if (available == 0) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
      continue;
    }
    char buffer[4096];
    DWORD count = 0;
    if (!ReadFile(native_->stdout_read, buffer, sizeof buffer, &count, nullptr) || count == 0) {
      return false;
    }
    // Cleaning the whole text catches a CR LF split between two reads.
    output_ = without_carriage_returns(output_.append(buffer, count));
  }
  return true;
}

// Yields the exit code once: the handles are closed with it, so a later call returns nothing and
// started turns false.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (native_->process.hProcess == nullptr) return std::nullopt;
  if (WaitForSingleObject(native_->process.hProcess, static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD status = 0;
  GetExitCodeProcess(native_->process.hProcess, &status);
  close_handle(native_->process.hProcess);
  close_handle(native_->process.hThread);
  return static_cast<int>(status);
}

void ChildProcess::request_stop() { write_line("quit"); }

void ChildProcess::close_input() { close_handle(native_->stdin_write); }

std::string ChildProcess::error_output() const {
  std::ifstream file(native_->log_path, std::ios::binary);
  return without_carriage_returns(
      std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

}  // namespace tallywick::test
