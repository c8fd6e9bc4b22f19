// The whole system as a user meets it: tallywick-host runs as its own process with the real
// module and the demo project, and a console drives it over port 9327 with ConsoleClient.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console_client.h"
#include "discovery_client.h"

extern char** environ;

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HasSubstr;

// tallywick-host as a child process: commands go to its standard input, its standard output is
// collected, its standard error (the extension's log) goes to a file.
class HostProcess {
 public:
  HostProcess() {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    char log_path[] = "/tmp/tallywick-e2e-log-XXXXXX";
    log_file_ = ::mkstemp(log_path);
    ::unlink(log_path);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_file_, STDERR_FILENO);
    std::vector<std::string> arguments = {TALLYWICK_HOST_PATH,   "--extension",
                                          TALLYWICK_MODULE_PATH, "--project",
                                          kDemoProject,          "--timer-hz",
                                          "30"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, TALLYWICK_HOST_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    stdin_ = input[1];
    stdout_ = output[0];
  }

  ~HostProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {stdin_, stdout_, log_file_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool started() const { return pid_ > 0; }

  bool command(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    return ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // True once the collected standard output contains `text`.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      pollfd entry{stdout_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(stdout_, buffer, sizeof buffer);
      if (count <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
  }

  // The exit status once the process has ended, or nothing at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10'000);
    }
    return std::nullopt;
  }

  void signal(int number) { ::kill(pid_, number); }
  void close_input() {
    ::close(stdin_);
    stdin_ = -1;
  }

  std::string log() const {
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
      const ssize_t count = ::pread(log_file_, buffer, sizeof buffer, offset);
      if (count <= 0) break;
      text.append(buffer, static_cast<std::size_t>(count));
      offset += count;
    }
    return text;
  }

 private:
  static constexpr const char* kDemoProject = TALLYWICK_SOURCE_DIR "/sim/projects/demo.json";

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int log_file_ = -1;
  std::string output_;
};

// Receives until the newest snapshot satisfies `condition`.
template <typename Condition>
bool receive_until(ConsoleClient& client, Condition condition) {
  const auto deadline = Clock::now() + 3s;
  while (Clock::now() < deadline && client.is_open()) {
    client.receive(50ms);
    if (client.latest_snapshot() && condition(*client.latest_snapshot())) return true;
  }
  return false;
}

std::optional<DiscoveryReply> discover_with_retries() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (auto reply = discover_server("127.0.0.1", 9327, 1000 + attempt, 16, 100ms)) return reply;
  }
  return std::nullopt;
}

TEST(EndToEndTest, ConsoleDrivesTheRunningHostOverPort9327) {
  HostProcess host;
  ASSERT_TRUE(host.started());

  const auto discovered = discover_with_retries();
  ASSERT_TRUE(discovered) << host.log();
  EXPECT_EQ(discovered->tcp_port, 9327);
  EXPECT_EQ(discovered->session_id, "none");

  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(client.hello("end-to-end", 16, 2000ms));
  ASSERT_EQ(client.session_id(), "session-1");
  // The host's timer starts the poller once the session exists; its snapshot shows the demo.
  ASSERT_TRUE(receive_until(client, [](const SnapshotView& view) {
    return !view.strips.empty() && view.strips[0].name == "Kick In";
  })) << host.log();

  // A user in the host moves a fader and starts playback; the console sees both.
  ASSERT_TRUE(host.command("set \"Kick In\" volume_db -12"));
  EXPECT_TRUE(receive_until(client, [](const SnapshotView& view) {
    return view.strips[0].volume_half_steps == 216;
  }));
  ASSERT_TRUE(host.command("play"));
  EXPECT_TRUE(receive_until(client, [](const SnapshotView& view) {
    return view.transport.playing;
  }));

  // The status action reports the session through the host's message box.
  ASSERT_TRUE(host.command("status"));
  EXPECT_TRUE(host.wait_for_output("Current session id: session-1\nConnected: true\n", 2000ms));

  // Past the server's 2.5 s idle limit on keepalives alone.
  const auto until = Clock::now() + 3s;
  while (Clock::now() < until) client.receive(100ms);
  ASSERT_TRUE(client.is_open());

  // A dropped connection resumes its session.
  const std::string token = client.reconnect_token();
  client.close();
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  const auto resumed = client.reconnect("end-to-end", "session-1", token, 2000ms);
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->field("accepted").as_bool(false));

  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(5s), 0);
  const std::string log = host.log();
  EXPECT_THAT(log, HasSubstr("tallywick: extension loaded, TCP and UDP discovery listening on "
                             "port 9327\n"));
  EXPECT_THAT(log, HasSubstr("tallywick: extension unloaded\n"));
  const auto closed_by = Clock::now() + 2s;
  while (client.is_open() && Clock::now() < closed_by) client.receive(50ms);
  EXPECT_FALSE(client.is_open()) << "the unloaded server closed the connection";
}

TEST(EndToEndTest, EndOfInputUnloadsTheExtension) {
  HostProcess host;
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(discover_with_retries()) << host.log();
  host.close_input();
  EXPECT_EQ(host.wait_exit(5s), 0);
  EXPECT_THAT(host.log(), HasSubstr("tallywick: extension unloaded\n"));
}

}  // namespace
}  // namespace tallywick
