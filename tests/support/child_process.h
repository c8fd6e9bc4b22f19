#pragma once

// A program run as a child process, as a user would run it from a shell: lines go to its standard
// input, its standard output is collected, its standard error goes to a file that can be read at
// any time. The child is killed when the object goes before the child has ended. One source file
// per system: child_process_posix.cpp and child_process_windows.cpp.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::test {

class ChildProcess {
 public:
  // `command` is the program's path followed by its arguments.
  explicit ChildProcess(const std::vector<std::string>& command);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
  // Writes `line` and a newline to the child's standard input.
  bool write_line(std::string_view line);
  // True once the collected standard output contains `text`.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout);
  // The exit status once the child has ended, or nothing at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Asks the child to stop as a user would: SIGTERM on POSIX systems. Windows has no signal one
  // program can send another, so there the request is the host's "quit" command on its input.
  void request_stop();
  void close_input();
  // Everything the child has written to its standard error so far.
  std::string error_output() const;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
  std::string output_;
};

}  // namespace tallywick::test
