// The console lock through the real module loaded into the simulated host: its two actions, the
// status text, the lock kept in the host's extension state across a reload and a restart, and a
// host that cannot keep it. The allowed console connects from 127.0.0.2, the others from
// 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "sim/extension_module.h"
#include "sim/simulated_host.h"
#include "support/log_capture.h"
#include "support/source_address.h"
#include "support/temp_directory.h"
#include "support/test_client.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

constexpr std::uint16_t kPort = 9327;
constexpr const char* kAllowed = "127.0.0.2";
constexpr const char* kOther = "127.0.0.1";
constexpr const char* kLockId = "TALLYWICKALLOWONLYCONSOLE";
constexpr const char* kUnlockId = "TALLYWICKALLOWANYCONSOLE";
constexpr const char* kStatusId = "TALLYWICKSTATUS";

int command_of(const sim::SimulatedHost& host, const char* id) {
  for (const sim::CustomAction& action : host.custom_actions()) {
    if (action.id == id) return action.command;
  }
  return 0;
}

// The extension's server answers discovery from `source`; the listener threads bind as they
// start, so a console asks again until one answers.
bool served_discovery(const char* source) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (test::discovery_answered(source, kPort, 100ms)) return true;
  }
  return false;
}

// A hello from `source` is accepted.
bool hello_accepted(test::TestClient& client) {
  if (!client.connected() || !client.send_json(test::hello_text())) return false;
  const auto ack = client.read_until("hello_ack");
  return ack && test::payload_bool(*ack, "accepted");
}

// Nothing for `source`: no discovery answer (asked after the allowed console got one, so the
// listener is up) and a connection closed without a byte back.
void expect_refused(const char* source) {
  SCOPED_TRACE(source);
  EXPECT_FALSE(test::discovery_answered(source, kPort, 300ms));
  test::TestClient client(kPort, 0, source);
  ASSERT_TRUE(client.connected());
  client.send_json(test::hello_text());
  EXPECT_EQ(client.drain(3000ms), 0u);
}

class ExtensionConsoleLockTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::loopback_source_kept(kAllowed)) {
      GTEST_SKIP() << "this system cannot send from " << kAllowed
                   << " (the allowed console's address) "
                   << "or hands the receiver another sender address";
    }
    ASSERT_FALSE(resources.empty());
  }
  void TearDown() override {
    module.unload();
    std::error_code ignored;
    std::filesystem::remove_all(resources, ignored);
  }

  // Starts `host` with the test's resource folder and loads the module into it.
  void start(sim::SimulatedHost& host, sim::ExtensionModule& into) {
    host.set_resource_path(resources.string());
    record = host.plugin_info();
    ASSERT_TRUE(into.open(TALLYWICK_MODULE_PATH)) << into.error();
    ASSERT_EQ(into.load(&record), 1);
  }

  // Runs the action `id` on `host`; the text of the box it showed.
  static std::string run_action(sim::SimulatedHost& host, const char* id) {
    const std::size_t boxes = host.message_boxes().size();
    EXPECT_TRUE(host.run_command(command_of(host, id))) << id;
    if (host.message_boxes().size() != boxes + 1) {
      ADD_FAILURE() << id << " showed no message box";
      return {};
    }
    EXPECT_EQ(host.message_boxes().back().title, "TALLYWICK");
    return host.message_boxes().back().text;
  }

  // A console from the allowed address says hello, and the lock action locks to it.
  void lock_to_allowed_console(sim::SimulatedHost& host) {
    ASSERT_TRUE(served_discovery(kAllowed));
    test::TestClient console(kPort, 0, kAllowed);
    ASSERT_TRUE(hello_accepted(console));
    const std::string shown = run_action(host, kLockId);
    EXPECT_THAT(shown, HasSubstr("TALLYWICK now serves only the console at 127.0.0.2."));
    // The console itself goes on.
    ASSERT_TRUE(console.send_json(test::keepalive_text("session-1")));
    const auto keepalive = console.read_until("keepalive_ack");
    ASSERT_TRUE(keepalive);
    EXPECT_TRUE(test::payload_bool(*keepalive, "accepted"));
  }

  static std::optional<std::string> kept_lock(const sim::SimulatedHost& host) {
    return host.extension_state().get("tallywick", "allowed_console");
  }

  test::LogCapture log;
  const std::filesystem::path resources = test::make_temp_directory("tallywick-lock-");
  sim::SimulatedHost host;
  reaper_plugin_info_t record{};
  sim::ExtensionModule module;  // destroyed first: unloads while the host still exists
};

TEST_F(ExtensionConsoleLockTest, LockingWithoutAConnectedConsoleRefusesWithAMessage) {
  start(host, module);
  const std::string shown = run_action(host, kLockId);
  EXPECT_THAT(shown, HasSubstr("No console is connected now"));
  EXPECT_THAT(shown, HasSubstr("The console lock stays off"));
  EXPECT_EQ(kept_lock(host), std::nullopt);
  EXPECT_TRUE(served_discovery(kOther)) << "still unlocked";
  EXPECT_THAT(log.text(), HasSubstr("tallywick: console lock: not changed, no console is "
                                    "connected\n"));
}

TEST_F(ExtensionConsoleLockTest, TheLockHoldsAcrossAReloadAndARestartUntilUnlocked) {
  {
    // The first run of REAPER: lock, look at the status, reload the extension.
    sim::SimulatedHost first;
    sim::ExtensionModule first_module;
    start(first, first_module);
    lock_to_allowed_console(first);
    EXPECT_EQ(kept_lock(first), "127.0.0.2");
    expect_refused(kOther);
    expect_refused(kOther);

    const std::string status = run_action(first, kStatusId);
    EXPECT_THAT(status, HasSubstr("Console lock: on: only the console at 127.0.0.2 is served.\n"
                                  "  Kept when REAPER restarts."));
    EXPECT_THAT(status, testing::ContainsRegex("Refused consoles \\(most recent first\\):\n"
                                               "  127\\.0\\.0\\.1: 4 times, last "));
    EXPECT_THAT(status, testing::ContainsRegex(
                            "  console lock: locked to 127\\.0\\.0\\.2, refused 127\\.0\\.0\\.1 "
                            "\\(discovery request not answered; 1 refusal of it so far\\)\n"));
    EXPECT_EQ(log.count("refused 127.0.0.1"), 1) << "one line a minute for an address";

    first_module.unload();
    ASSERT_TRUE(first_module.open(TALLYWICK_MODULE_PATH));
    record = first.plugin_info();
    ASSERT_EQ(first_module.load(&record), 1);
    ASSERT_TRUE(served_discovery(kAllowed));
    expect_refused(kOther);
    first_module.unload();
  }  // REAPER quits and writes its extension state.

  // REAPER starts again with the same resource folder.
  start(host, module);
  EXPECT_EQ(kept_lock(host), "127.0.0.2");
  ASSERT_TRUE(served_discovery(kAllowed));
  expect_refused(kOther);
  EXPECT_THAT(log.text(), HasSubstr("tallywick: console lock: locked to 127.0.0.2 (kept by "
                                    "REAPER)\n"));

  const std::string shown = run_action(host, kUnlockId);
  EXPECT_THAT(shown, HasSubstr("TALLYWICK serves any console on the network again."));
  EXPECT_EQ(kept_lock(host), std::nullopt);
  EXPECT_TRUE(served_discovery(kOther));
  test::TestClient other(kPort, 0, kOther);
  EXPECT_TRUE(hello_accepted(other));
}

TEST_F(ExtensionConsoleLockTest, AHostThatCannotKeepTheLockHoldsItForTheSessionAndSaysSo) {
  for (const char* name : {"SetExtState", "GetExtState", "HasExtState", "DeleteExtState"}) {
    host.remove_function(name);
  }
  start(host, module);
  lock_to_allowed_console(host);
  EXPECT_THAT(host.message_boxes().back().text,
              HasSubstr("This REAPER cannot keep the lock: after a restart, any console is "
                        "served again."));
  expect_refused(kOther);
  EXPECT_THAT(run_action(host, kStatusId),
              HasSubstr("  This REAPER cannot keep it: after a restart, any console is served "
                        "again.\n"));

  module.unload();
  ASSERT_TRUE(module.open(TALLYWICK_MODULE_PATH));
  record = host.plugin_info();
  ASSERT_EQ(module.load(&record), 1);
  EXPECT_TRUE(served_discovery(kOther)) << "nothing was kept";
}

TEST_F(ExtensionConsoleLockTest, AKeptAddressThatCannotBeReadServesNoConsole) {
  // What the host's file holds, edited by hand.
  std::ofstream(resources / "reaper-extstate.ini", std::ios::binary)
      << "[tallywick]\nallowed_console=192.168.1.300\n";
  start(host, module);
  EXPECT_THAT(log.text(), HasSubstr("tallywick: console lock: the kept address '192.168.1.300' "
                                    "cannot be read, so no console is served"));
  // The server is up (a refusal is logged for the request), but answers no one.
  EXPECT_FALSE(served_discovery(kAllowed));
  EXPECT_THAT(log.text(), HasSubstr("refused 127.0.0.2 (discovery request not answered"));
  expect_refused(kOther);
  EXPECT_THAT(run_action(host, kStatusId),
              HasSubstr("Console lock: on, but the kept address cannot be read: no console is "
                        "served.\n"));
  run_action(host, kUnlockId);
  EXPECT_TRUE(served_discovery(kOther));
}

}  // namespace
}  // namespace tallywick
