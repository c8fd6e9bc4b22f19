/*
 * Starts a program with posix_spawn, its input and output on pipes and its standard error in an
 * unlinked temporary file. Native holds the pid and the parent's descriptors, with -1 for absent,
 * which the destructor checks before cleaning up. The output pipe is drained only inside
 * wait_for_output, so a child that fills it blocks until that is called.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

extern char** environ;

namespace tallywick::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct ChildProcess::Native {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int log_file = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& command)
    : native_(std::make_unique<Native>()) {
  int input[2];
  int output[2];
  // Close-on-exec keeps input[1] out of the child, which would otherwise never see end of input
  // after close_input. The adddup2 copies below lack the flag and survive.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
  char log_path[] = "/tmp/tallywick-child-log-XXXXXX";
  native_->log_file = ::mkstemp(log_path);
  ::unlink(log_path);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, native_->log_file, STDERR_FILENO);
  std::vector<std::string> arguments = command;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&native_->pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    native_->pid = -1;
  }
  // If the parent kept output[1] open, the read in wait_for_output would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  native_->stdin_fd = input[1];
  native_->stdout_fd = output[0];
}

ChildProcess::~ChildProcess() {
  if (native_->pid > 0) {
    ::kill(native_->pid, SIGKILL);
    ::waitpid(native_->pid, nullptr, 0);
  }
  for (const int fd : {native_->stdin_fd, native_->stdout_fd, native_->log_file}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ChildProcess::started() const { return native_->pid > 0; }

bool ChildProcess::write_line(std::string_view line) {
  const std::string text = std::string(line) + "\n";
  return ::write(native_->stdin_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Earlier output is kept, so text split across two reads is still found and text already seen
  // matches at once.
  while (output_.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    pollfd entry{native_->stdout_fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(native_->stdout_fd, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(native_->pid, &status, WNOHANG) == native_->pid) {
      // The child is reaped here, so the destructor must not signal a pid the system may reuse.
      native_->pid = -1;
      // Death by signal follows the shell's convention: SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::usleep(10'000);
  }
  return std::nullopt;
}

void ChildProcess::request_stop() { ::kill(native_->pid, SIGTERM); }

void ChildProcess::close_input() {
  ::close(native_->stdin_fd);
  native_->stdin_fd = -1;
}

std::string ChildProcess::error_output() const {
  std::string text;
  char buffer[4096];
  // The child shares this open file's position, so pread with its own offset leaves the child's
  // next write in place.
  for (off_t offset = 0;;) {
    const ssize_t count = ::pread(native_->log_file, buffer, sizeof buffer, offset);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
    offset += count;
  }
  return text;
}

}  // namespace tallywick::test
