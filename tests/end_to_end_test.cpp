// The whole system as a user meets it: tallywick-host runs as its own process with the real
// module and the demo project, and a console drives it over port 9327 with ConsoleClient.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console_client.h"
#include "discovery_client.h"
#include "support/child_process.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HasSubstr;

// tallywick-host as a child process: commands go to its standard input, its standard output is
// collected, its standard error (the extension's log) goes to a file.
class HostProcess : public test::ChildProcess {
 public:
  HostProcess()
      : ChildProcess({TALLYWICK_HOST_PATH, "--extension", TALLYWICK_MODULE_PATH, "--project",
                      TALLYWICK_SOURCE_DIR "/sim/projects/demo.json", "--timer-hz", "30"}) {}

  bool command(std::string_view line) { return write_line(line); }
  std::string log() const { return error_output(); }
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
  EXPECT_TRUE(receive_until(
      client, [](const SnapshotView& view) { return view.strips[0].volume_half_steps == 216; }));
  ASSERT_TRUE(host.command("play"));
  EXPECT_TRUE(
      receive_until(client, [](const SnapshotView& view) { return view.transport.playing; }));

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

  host.request_stop();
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
