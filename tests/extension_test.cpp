// The real module, loaded through its real entry point into the simulated host: what it registers
// and unregisters, what it logs, and what its status action shows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/release_version.h"
#include "console_client.h"
#include "discovery_client.h"
#include "net/file_descriptor.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "net/socket_system.h"
#include "sim/automation.h"
#include "sim/extension_module.h"
#include "sim/project_file.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"
#include "snapshot_view.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using sim::SimulatedHost;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The id doubles as the lookup key in status_command and as the id that a rival action claims in
// the refusal test, so all of them agree on one spelling.
constexpr const char* kStatusId = "TALLYWICKSTATUS";
constexpr const char* kStatusName = "TALLYWICK: Show server status";

// The status text of a running server without a client and without an update binary. It names
// the release's own version; what consoles are told stays the protocol's "0.10.3".
const std::string kFreshStatus =
    "TALLYWICK\n"
    "\n"
    "Purpose: Minimal REAPER-side server for TALLYWICK connection and discovery checks.\n"
    "Version: " + std::string(kReleaseVersion) + "\n"
    "\n"
    "TCP port: 9327\n"
    "UDP discovery port: 9327\n"
    "Server status: running\n"
    "Current session id: none\n"
    "Connected: false\n"
    "X32 update binary: not available\n"
    "\n"
    "Console lock: off: any console on the network is served.\n"
    "  To serve only the console connected now: \"TALLYWICK: allow only the console connected "
    "now\".\n"
    "Refused consoles: none\n";

// The leading line break is the blank line before the list. Because it belongs to the heading, the
// head returned by split_status ends right after "Refused consoles: none\n" and can be compared
// with kFreshStatus as a whole.
constexpr const char* kRecentEventsHeading = "\nRecent events (local time, oldest first):\n";

// The status text cut at its list of recent events: the part before it, and each event's text
// with its time ("YYYY-MM-DD HH:MM:SS", two spaces) checked and taken off.
struct StatusParts {
  std::string head;
  std::vector<std::string> events;
};

// Failures are recorded with ADD_FAILURE because ASSERT macros need a function returning void. The
// caller therefore goes on with what was found: the whole text as head if the heading is missing,
// or the list without the malformed line.
StatusParts split_status(const std::string& text) {
  StatusParts parts;
  const std::size_t heading = text.find(kRecentEventsHeading);
  if (heading == std::string::npos) {
    ADD_FAILURE() << "no recent events in:\n" << text;
    parts.head = text;
    return parts;
  }
  parts.head = text.substr(0, heading);
  // regex_match must cover the whole line, so a missing time, a single space after it or an empty
  // event text fails. Group 1 is the time and group 2 the event; only group 2 is kept.
  const std::regex timed("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)  (.+)");
  std::size_t start = heading + std::string_view(kRecentEventsHeading).size();
  while (start < text.size()) {
    // On a last line without a line break, `end` is npos and the length wraps to a huge number;
    // substr cuts it at the end of the text, so the line still comes out whole.
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    std::smatch match;
    if (std::regex_match(line, match, timed)) {
      parts.events.push_back(match[2].str());
    } else {
      ADD_FAILURE() << "an event without its time: '" << line << "'";
    }
    if (end == std::string::npos) break;
    // With a text ending in a line break, `start` now equals text.size() and the loop ends, so the
    // final break does not count as an empty event.
    start = end + 1;
  }
  return parts;
}

// Gives each test a fresh host with the demo project, a log capture and a module that is not
// loaded yet. A test first shapes the host or `record`, then calls load(), and from there plays
// REAPER's part itself: run_timers() is a main-thread tick and run_command() a user's action. The
// server's listeners run on threads of their own, so tests that depend on a network event poll
// with a deadline, while work on the project waits for the next tick.
class ExtensionTest : public testing::Test {
 protected:
  ExtensionTest() : host(sim::load_project_file(kDemoProject).project) {}

  // Loads the module with `record` (the host's own record unless changed by the test).
  int load(const std::string& path = TALLYWICK_MODULE_PATH) {
    if (!module.open(path)) {
      ADD_FAILURE() << module.error();
      return -1;
    }
    return module.load(&record);
  }

  // The host hands out command numbers at registration, so the number is looked up by id each
  // time. Without the action the result is 0, which the module's hooks do not claim.
  int status_command() const {
    for (const sim::CustomAction& action : host.custom_actions()) {
      if (action.id == kStatusId) return action.command;
    }
    return 0;
  }

  static constexpr const char* kDemoProject = TALLYWICK_SOURCE_DIR "/sim/projects/demo.json";

  test::LogCapture log;
  SimulatedHost host;
  // A copy, so a test can blank or change fields before load() without touching the host. It is
  // declared after `host`, which fills it, and before `module`, which receives its address and so
  // never outlives it.
  reaper_plugin_info_t record = host.plugin_info();
  sim::ExtensionModule module;  // destroyed first: unloads while the host still exists
};

TEST_F(ExtensionTest, LoadRegistersActionHooksAndTimerAndUnloadTakesThemBackInPairs) {
  ASSERT_EQ(load(), 1);
  // Fatal on a mismatch, because the elements 0 to 3 are read below.
  ASSERT_EQ(host.custom_actions().size(), 4u);
  const sim::CustomAction& action = host.custom_actions()[0];
  EXPECT_EQ(action.section, 0);
  EXPECT_EQ(action.id, kStatusId);
  EXPECT_EQ(action.name, kStatusName);
  EXPECT_EQ(action.record->extra, nullptr);
  const sim::CustomAction& check = host.custom_actions()[1];
  EXPECT_EQ(check.section, 0);
  EXPECT_EQ(check.id, "TALLYWICKEDITCHECK");
  EXPECT_EQ(check.name, "TALLYWICK: check how this REAPER takes console edits");
  EXPECT_EQ(check.record->extra, nullptr);
  const sim::CustomAction& lock = host.custom_actions()[2];
  EXPECT_EQ(lock.id, "TALLYWICKALLOWONLYCONSOLE");
  EXPECT_EQ(lock.name, "TALLYWICK: allow only the console connected now");
  const sim::CustomAction& unlock = host.custom_actions()[3];
  EXPECT_EQ(unlock.id, "TALLYWICKALLOWANYCONSOLE");
  EXPECT_EQ(unlock.name, "TALLYWICK: allow any console");
  EXPECT_EQ(host.command_hooks().size(), 1u);
  EXPECT_EQ(host.command_hooks2().size(), 1u);
  EXPECT_EQ(host.timers().size(), 1u);
  EXPECT_EQ(host.surfaces().registered().size(), 1u) << "the hidden touch surface";

  // Every function is there, so no line names missing ones.
  const std::string id = std::to_string(action.command);
  // The whole log is compared, not a part of it, so an extra or missing line fails as well. The
  // command numbers come from the host's list, which ties the logged numbers to the registered
  // ones.
  EXPECT_EQ(log.text(),
            "tallywick: registered REAPER action 'TALLYWICK: Show server status' as command " + id +
                "\n"
                "tallywick: registered REAPER action 'TALLYWICK: check how this REAPER takes "
                "console edits' as command " +
                std::to_string(check.command) +
                "\n"
                "tallywick: registered REAPER actions 'TALLYWICK: allow only the console "
                "connected now' and 'TALLYWICK: allow any console' as commands " +
                std::to_string(lock.command) + " and " + std::to_string(unlock.command) +
                "\n"
                "tallywick: REAPER API resolved, main-thread track poller started\n"
                "tallywick: extension loaded, TCP and UDP discovery listening on port 9327\n");

  module.unload();
  // The log runs on from load to unload: eight registrations, then eight removals. The removals
  // are not a mirror image: the hooks go first, then the four actions, the timer, and the surface
  // last.
  EXPECT_THAT(host.registration_log(),
              ElementsAre("custom_action", "hookcommand", "hookcommand2", "custom_action",
                          "custom_action", "custom_action", "timer", "csurf_inst", "-hookcommand",
                          "-hookcommand2", "-custom_action", "-custom_action", "-custom_action",
                          "-custom_action", "-timer", "-csurf_inst"));
  // The host removes callbacks by pointer: empty lists prove the same pointers came back.
  EXPECT_TRUE(host.custom_actions().empty());
  EXPECT_TRUE(host.command_hooks().empty());
  EXPECT_TRUE(host.command_hooks2().empty());
  EXPECT_TRUE(host.timers().empty());
  EXPECT_TRUE(host.surfaces().registered().empty());
  EXPECT_THAT(log.text(), testing::EndsWith("tallywick: extension unloaded\n"));
}

// Without Register there are no actions, hooks or timer, yet the network side does not depend on
// them: load() still answers 1 and discovery works. Not even the lines about actions and the
// poller are logged.
TEST_F(ExtensionTest, WithoutRegistrationFunctionTheServerStillRunsAndNothingIsRegistered) {
  record.Register = nullptr;
  ASSERT_EQ(load(), 1);
  EXPECT_TRUE(host.registration_log().empty());
  EXPECT_EQ(log.text(),
            "tallywick: extension loaded, TCP and UDP discovery listening on port 9327\n");

  // The listener threads bind as they start; a console asks again until one answers.
  std::optional<DiscoveryReply> reply;
  // A request sent before the listener is bound goes unanswered, so it is repeated up to 20 times
  // with a 100 ms wait, about two seconds in all, and stops at the first reply.
  for (int attempt = 0; attempt < 20 && !reply; ++attempt) {
    reply = discover_server("127.0.0.1", 9327, 77, 16, 100ms);
  }
  ASSERT_TRUE(reply.has_value()) << "the server answers discovery";
  // Discovery alone opens no session; the tests that do get one call hello first.
  EXPECT_EQ(reply->session_id, "none");

  module.unload();
  EXPECT_TRUE(host.registration_log().empty()) << "unload registers nothing either";
  EXPECT_THAT(log.text(), testing::EndsWith("tallywick: extension unloaded\n"));
}

// A record the host's own samples would not read either: the entry answers 0 before it starts
// anything, so the host drops the file and nothing of ours stays behind.
struct RefusedRecordRow {
  int caller_version;
  bool lookup;
  std::string log;
};

// WithParamInterface adds GetParam() to the fixture. TestWithParam would bring in testing::Test a
// second time, next to the one ExtensionTest already has.
class RefusedRecordTest : public ExtensionTest,
                          public testing::WithParamInterface<RefusedRecordRow> {};

TEST_P(RefusedRecordTest, RefusesToLoadAndRegistersNothing) {
  record.caller_version = GetParam().caller_version;
  if (!GetParam().lookup) record.GetFunc = nullptr;
  // Clears what setting up the host may have counted, so the total below belongs to the load
  // alone.
  host.calls().reset();
  EXPECT_EQ(load(), 0);
  EXPECT_FALSE(module.is_loaded());
  EXPECT_TRUE(host.registration_log().empty());
  EXPECT_EQ(host.calls().total(), 0u) << "no host function is looked up or called";
  EXPECT_EQ(log.text(), "tallywick: " + GetParam().log + "\n") << "and no server was started";
  // The port is free again at once: a second load with the host's own record starts the server.
  ASSERT_TRUE(module.open(TALLYWICK_MODULE_PATH));
  // Takes a fresh copy, which undoes both the changed version and the cleared GetFunc.
  record = host.plugin_info();
  EXPECT_EQ(module.load(&record), 1);
}

// The first two rows fail on the version, one just below the expected number and one zero. The
// third has the right version, so only the missing GetFunc can cause its refusal, and its message
// must differ.
INSTANTIATE_TEST_SUITE_P(
    Records, RefusedRecordTest,
    testing::Values(
        RefusedRecordRow{0x20D, true,
                         "refusing to load: host plug-in interface version 0x20D, expected 0x20E"},
        RefusedRecordRow{0, true,
                         "refusing to load: host plug-in interface version 0x0, expected 0x20E"},
        RefusedRecordRow{0x20E, false,
                         "refusing to load: the host offers no function lookup (GetFunc)"}));

TEST_F(ExtensionTest, WithoutAnyOutletTheStatusGoesToTheLog) {
  // The functions go before load(), because the module resolves the host's API while loading.
  for (const char* name : {"MB", "ShowMessageBox", "ShowConsoleMsg"}) host.remove_function(name);
  ASSERT_EQ(load(), 1);
  // The command still counts as handled although the host has no way to show anything; the text
  // goes to the log after a line that announces it.
  ASSERT_TRUE(host.run_command(status_command()));
  EXPECT_TRUE(host.message_boxes().empty());
  EXPECT_THAT(log.text(), HasSubstr(std::string("tallywick: status GUI unavailable; status "
                                                "follows:\n") +
                                    kFreshStatus));
}

// Missing optional functions and missing required ones have separate messages. Here two optional
// ones are gone: both names must stand in one line, and the line break after the second shows that
// no other name follows.
TEST_F(ExtensionTest, AnOlderHostIsNamedItsMissingEditFunctionsOnce) {
  host.remove_function("SetTrackUIVolume");
  host.remove_function("TrackFX_EndParamEdit");
  ASSERT_EQ(load(), 1);
  EXPECT_THAT(log.text(),
              HasSubstr("tallywick: REAPER lacks optional functions, so console edits fall back to "
                        "older calls (touch automation, undo points, group following or other "
                        "surfaces' updates may be missing): SetTrackUIVolume, "
                        "TrackFX_EndParamEdit\n"));
  EXPECT_THAT(log.text(), Not(HasSubstr("lacks required")));
  EXPECT_EQ(host.timers().size(), 1u) << "an older host is served all the same";
}

// The module still answers 1, so the user keeps the extension and finds the reason in the log,
// while the console stays unserved.
TEST_F(ExtensionTest, AHostWithoutARequiredFunctionIsNamedIt) {
  host.remove_function("GetTrackColor");
  ASSERT_EQ(load(), 1);
  EXPECT_THAT(log.text(), HasSubstr("tallywick: REAPER lacks required functions, the console stays "
                                    "unserved: GetTrackColor\n"));
}

TEST_F(ExtensionTest, RefusedActionSkipsTheHooksButKeepsTheTimer) {
  // Another extension already owns the id, so the host refuses ours.
  static const custom_action_register_t kOther{0, kStatusId, "Someone else's action", nullptr};
  // The rival must really own the id before the module loads; otherwise the module's own
  // registration would succeed and the test would show nothing.
  ASSERT_NE(host.register_item("custom_action", const_cast<custom_action_register_t*>(&kOther)), 0);

  ASSERT_EQ(load(), 1);
  // One custom_action entry is the registration made above, which leaves the module a single one
  // instead of its usual four. The hooks that would serve the actions are absent too, while the
  // timer and the surface are registered as usual.
  EXPECT_THAT(host.registration_log(),
              ElementsAre("custom_action", "custom_action", "timer", "csurf_inst"));
  EXPECT_TRUE(host.command_hooks().empty());
  EXPECT_TRUE(host.command_hooks2().empty());
  EXPECT_EQ(log.text(),
            "tallywick: failed to register REAPER status action\n"
            "tallywick: REAPER API resolved, main-thread track poller started\n"
            "tallywick: extension loaded, TCP and UDP discovery listening on port 9327\n");

  module.unload();
  EXPECT_EQ(host.registration_log().back(), "-csurf_inst");
  // Both records carry the same id, so a removal by id would have taken the other extension's
  // action away.
  ASSERT_EQ(host.custom_actions().size(), 1u) << "the other action must survive our unload";
  EXPECT_EQ(host.custom_actions()[0].name, "Someone else's action");
}

// Without its partner the lock could be set and never taken off by an action.
TEST_F(ExtensionTest, ALockActionTheHostRefusesTakesItsPartnerAlong) {
  // The rival owns the unlock action's id. In a normal load the lock action is registered before
  // it, so the module has to do without an action that the host would accept.
  static const custom_action_register_t kOther{0, "TALLYWICKALLOWANYCONSOLE",
                                               "Someone else's action", nullptr};
  ASSERT_NE(host.register_item("custom_action", const_cast<custom_action_register_t*>(&kOther)), 0);

  ASSERT_EQ(load(), 1);
  std::vector<std::string> ids;
  for (const sim::CustomAction& action : host.custom_actions()) ids.push_back(action.id);
  // The rival comes first as it was registered before the load. The status action and the edit
  // check follow, and TALLYWICKALLOWONLYCONSOLE is absent although its id was free.
  EXPECT_THAT(ids, ElementsAre("TALLYWICKALLOWANYCONSOLE", kStatusId, "TALLYWICKEDITCHECK"));
  EXPECT_THAT(log.text(), HasSubstr("tallywick: failed to register the console lock's REAPER "
                                    "actions\n"));

  module.unload();
  ASSERT_EQ(host.custom_actions().size(), 1u) << "the other action must survive our unload";
  EXPECT_EQ(host.custom_actions()[0].name, "Someone else's action");
}

TEST_F(ExtensionTest, StatusActionShowsTheFreshServerInAMessageBox) {
  ASSERT_EQ(load(), 1);
  ASSERT_TRUE(host.run_command(status_command()));
  ASSERT_EQ(host.message_boxes().size(), 1u);
  const StatusParts status = split_status(host.message_boxes()[0].text);
  EXPECT_EQ(status.head, kFreshStatus);
  // The log lines of this load, the latest last.
  ASSERT_GE(status.events.size(), 5u);
  // The size check above makes end() - 5 valid. Only the tail is compared, since older events may
  // stand before it. Events carry no "tallywick: " prefix, unlike the same lines in the log.
  EXPECT_THAT(std::vector<std::string>(status.events.end() - 5, status.events.end()),
              ElementsAre("registered REAPER action 'TALLYWICK: Show server status' as command " +
                              std::to_string(status_command()),
                          "registered REAPER action 'TALLYWICK: check how this REAPER takes "
                          "console edits' as command " +
                              std::to_string(status_command() + 1),
                          "registered REAPER actions 'TALLYWICK: allow only the console "
                          "connected now' and 'TALLYWICK: allow any console' as commands " +
                              std::to_string(status_command() + 2) + " and " +
                              std::to_string(status_command() + 3),
                          "REAPER API resolved, main-thread track poller started",
                          "extension loaded, TCP and UDP discovery listening on port 9327"));
  EXPECT_EQ(host.message_boxes()[0].title, "TALLYWICK");
  EXPECT_EQ(host.message_boxes()[0].type, 0);
  EXPECT_EQ(host.console_text(), "") << "nothing to say in REAPER's console window";
}

// Walks one console through discovery, connection, hello and leaving, then looks for an event for
// each step. Addresses belong to the status list only; the log must not contain them.
TEST_F(ExtensionTest, StatusListsTheRecentEventsNamingTheConsolesAddress) {
  ASSERT_EQ(load(), 1);
  std::optional<DiscoveryReply> reply;
  for (int attempt = 0; attempt < 20 && !reply; ++attempt) {
    reply = discover_server("127.0.0.1", 9327, 77, 16, 100ms);
  }
  ASSERT_TRUE(reply.has_value());
  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(client.hello("extension test", 16, 2000ms).has_value());
  client.close();

  // The whole line must match, with escaped dots so that they stand for themselves. The descriptor
  // number is left open because the system chooses it.
  const std::regex ended(
      "TCP client disconnected fd=\\d+ session=session-1 address=127\\.0\\.0\\.1");
  std::vector<std::string> events;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  bool closed = false;
  // The server notices the closed connection on its own thread, so the status is asked for again
  // every 10 ms for up to 3 seconds. Each run adds a message box, and back() is the newest. Once
  // the disconnect is the last event, the earlier steps are already in the list.
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(host.run_command(status_command()));
    events = split_status(host.message_boxes().back().text).events;
    closed = !events.empty() && std::regex_match(events.back(), ended);
    if (!closed) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(closed) << testing::PrintToString(events);
  // Tells whether one event matches the pattern from start to end. It reads `events` by reference,
  // so it sees the list left by the last round of the loop.
  const auto has = [&events](const std::string& pattern) {
    const std::regex expression(pattern);
    return std::any_of(events.begin(), events.end(), [&](const std::string& event) {
      return std::regex_match(event, expression);
    });
  };
  EXPECT_TRUE(has("discovery request answered protocol=16 address=127\\.0\\.0\\.1"));
  EXPECT_TRUE(has("TCP client connected fd=\\d+ address=127\\.0\\.0\\.1"));
  EXPECT_TRUE(
      has("hello accepted fd=\\d+ session=session-1 client=extension test "
          "address=127\\.0\\.0\\.1"));
  EXPECT_TRUE(
      has("TCP client frame receive ended fd=\\d+ session=session-1 "
          "address=127\\.0\\.0\\.1"));
  // Standard error keeps its lines as they were.
  EXPECT_THAT(log.text(), Not(HasSubstr("address=")));
}

TEST_F(ExtensionTest, ATakenPortIsSaidOnceInReapersConsoleWindow) {
  // Another program listens on the port; a second bind of our own hears the system's words.
  const FileDescriptor blocker(open_socket(SOCK_STREAM));
  set_reuse_addr(blocker.get());
  sockaddr_in address = make_bind_address(9327);
  ASSERT_EQ(::bind(blocker.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening matters: on Linux, sockets that both allow address reuse may share a port as long as
  // none of them listens, and the module's bind could then succeed.
  ASSERT_EQ(::listen(blocker.get(), 1), 0);
  const FileDescriptor probe(open_socket(SOCK_STREAM));
  set_reuse_addr(probe.get());
  ASSERT_NE(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The error is read before another socket call can replace it. Taking the text from a real
  // failed bind keeps the expectation right on systems with other wording.
  const std::string failure =
      "failed to bind TCP port 9327: " + socket_error_text(socket_last_error());

  // A taken port does not fail the load. The module stays in the host and reports the problem
  // through the console window, the status and the log.
  ASSERT_EQ(load(), 1);
  const std::string said = "TALLYWICK: consoles cannot connect: " + failure +
                           "\nAnother program, or another REAPER running TALLYWICK, holds the "
                           "port. Close it, then restart REAPER.\n";
  EXPECT_EQ(host.console_text(), said);
  // Repeats the occasions on which the message could come again. The console text is compared as a
  // whole afterwards, so a second copy would show.
  for (int i = 0; i < 5; ++i) host.run_timers();
  ASSERT_TRUE(host.run_command(status_command()));
  EXPECT_EQ(host.console_text(), said) << "said once";

  const StatusParts status = split_status(host.message_boxes().back().text);
  // The server still counts as running; the listener's failure gets a line of its own directly
  // below.
  EXPECT_THAT(status.head, HasSubstr("Server status: running\nTCP listener: " + failure + "\n"));
  EXPECT_THAT(status.events, testing::Contains(failure));
  EXPECT_THAT(log.text(), HasSubstr("tallywick: " + failure + "\n"));
}

// The host functions taken away before the load, and the one function that must then show the
// status.
struct StatusOutletRow {
  std::vector<const char*> removed;
  const char* expected_function;
};

class StatusOutletTest : public ExtensionTest,
                         public testing::WithParamInterface<StatusOutletRow> {};

TEST_P(StatusOutletTest, StatusUsesTheFirstOutletTheHostOffers) {
  for (const char* name : GetParam().removed) host.remove_function(name);
  ASSERT_EQ(load(), 1);
  // Only calls made by the status action are to be counted, not those made during loading.
  host.calls().reset();
  ASSERT_TRUE(host.run_command(status_command()));
  for (const char* name : {"MB", "ShowMessageBox", "ShowConsoleMsg"}) {
    // Compares the characters; comparing two const char* values would compare addresses.
    const bool expected = std::string(name) == GetParam().expected_function;
    EXPECT_EQ(host.calls().count(name), expected ? 1u : 0u) << name;
  }
  // Both message functions fill message_boxes(), so an empty list means that the text went to the
  // console window.
  const std::string shown =
      host.message_boxes().empty() ? host.console_text() : host.message_boxes()[0].text;
  EXPECT_EQ(split_status(shown).head, kFreshStatus);
}

// The rows remove one more function each time, which gives the order of preference: MB, then
// ShowMessageBox, then ShowConsoleMsg.
INSTANTIATE_TEST_SUITE_P(
    Outlets, StatusOutletTest,
    testing::Values(StatusOutletRow{{}, "MB"}, StatusOutletRow{{"MB"}, "ShowMessageBox"},
                    StatusOutletRow{{"MB", "ShowMessageBox"}, "ShowConsoleMsg"}));

TEST_F(ExtensionTest, OtherCommandsAreLeftToTheHost) {
  ASSERT_EQ(load(), 1);
  const int status = status_command();
  // The edit check's command and the console lock's two follow the status action's.
  for (const int command : {status + 4, status - 1, 0, 40044, -1}) {
    // The hooks are called directly, so their own answers are seen. False leaves the command to
    // the host, and a hook that wrongly returned true would swallow it.
    EXPECT_FALSE(host.command_hooks()[0](command, 0)) << command;
    EXPECT_FALSE(host.command_hooks2()[0](nullptr, command, 63, -1, 0, nullptr)) << command;
  }
  EXPECT_TRUE(host.message_boxes().empty());
  // The counterpart: the same hook does claim the status command, and shows exactly one box for
  // it.
  EXPECT_TRUE(host.command_hooks2()[0](nullptr, status, 63, -1, 0, nullptr));
  EXPECT_EQ(host.message_boxes().size(), 1u);
}

TEST_F(ExtensionTest, TimerPollsOnlyWhileAConsoleSessionIsConnected) {
  ASSERT_EQ(load(), 1);
  // Loading itself may call the host, so the count starts afresh before the idle ticks.
  host.calls().reset();
  for (int i = 0; i < 5; ++i) host.run_timers();
  EXPECT_EQ(host.calls().total(), 0u) << "no session: the timer leaves the host alone";

  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(client.hello("extension test", 16, 2000ms).has_value());
  ASSERT_TRUE(client.in_session());
  host.run_timers();
  EXPECT_GT(host.calls().count("CountTracks"), 0u) << "the first tick after hello polls";

  // The poller's first snapshot reaches the console on the connection's next idle tick.
  const auto snapshot = client.receive_type("mixer_snapshot", 2000ms);
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_TRUE(client.latest_snapshot().has_value());
  EXPECT_EQ(client.latest_snapshot()->strips.front().name, "Kick In");

  ASSERT_TRUE(host.run_command(status_command()));
  EXPECT_THAT(host.message_boxes().back().text,
              HasSubstr("Current session id: session-1\nConnected: true\n"));
}

TEST_F(ExtensionTest, ControlsSentJustBeforeLeavingReachTheHost) {
  ASSERT_EQ(load(), 1);
  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(client.hello("extension test", 16, 2000ms).has_value());

  // Acknowledged between two ticks; the console leaves before the next one.
  ChannelControlMessage gain;
  gain.track_index = 0;
  gain.control = "gain";
  // In the console's half-decibel steps 200 is -20 dB, and 10^(-20/20) = 0.1 is the track volume
  // expected below.
  gain.value = 200;
  ASSERT_NE(client.send_channel_control(gain), 0u);
  // No tick has run since the control was sent, so the acknowledgement means that the server has
  // accepted and queued it, not that the project has changed.
  const auto ack = client.receive_type("channel_control_ack", 2000ms);
  ASSERT_TRUE(ack.has_value());
  ASSERT_TRUE(ack->field("accepted").as_bool(false));
  client.close();

  const auto deadline = std::chrono::steady_clock::now() + 3s;
  bool disconnected = false;
  // Waits until the server itself knows that the console is gone. Ticking earlier would apply the
  // control during the session and leave the case untested.
  while (!disconnected && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(host.run_command(status_command()));
    disconnected = host.message_boxes().back().text.find("Connected: false") != std::string::npos;
    if (!disconnected) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(disconnected);

  host.run_timers();
  EXPECT_DOUBLE_EQ(host.project().track(0)->volume, 0.1) << "the acknowledged fader move";
  // Nothing is queued any more, but the session is held for the console's reconnect: the timer
  // keeps reading the mixer, so a console coming back finds it as it is.
  host.calls().reset();
  std::this_thread::sleep_for(30ms);  // past the poller's 25 ms between two reads
  host.run_timers();
  EXPECT_GT(host.calls().count("CountTracks"), 0u);
}

TEST_F(ExtensionTest, AConsoleMoveIsHeldThroughTheSurfaceAndEndsWhenTheConsoleLeaves) {
  ASSERT_EQ(load(), 1);
  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(client.hello("extension test", 16, 2000ms).has_value());
  ChannelControlMessage gain;
  gain.track_index = 0;
  gain.control = "gain";
  gain.value = 200;
  ASSERT_NE(client.send_channel_control(gain), 0u);
  ASSERT_TRUE(client.receive_type("channel_control_ack", 2000ms).has_value());
  // The queued control is applied here, on the main thread; this is what opens the move and makes
  // the surface report a touch.
  host.run_timers();

  // The host asks its registered surfaces, through its own slot order, as it does ~30 times a
  // second while playing.
  MediaTrack* const kick = host.project().track(0)->handle();
  // The second argument picks the parameter: 0 asks about volume, 1 about pan. Only the moved one
  // may be reported, or the host would hold the other as well.
  EXPECT_TRUE(host.surfaces().touched(kick, 0)) << "the console holds the fader";
  EXPECT_FALSE(host.surfaces().touched(kick, 1));
  EXPECT_EQ(host.project().undo.size(), 0u) << "the move is still open";

  client.close();
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  bool disconnected = false;
  while (!disconnected && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(host.run_command(status_command()));
    disconnected = host.message_boxes().back().text.find("Connected: false") != std::string::npos;
    if (!disconnected) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(disconnected);
  // Without a session the poller no longer ticks, so no quiet time could end the move: the
  // timer ends it because the console left.
  host.run_timers();
  EXPECT_FALSE(host.surfaces().touched(kick, 0));
  // The undo point is written when the move ends, not with each value, so the count goes from 0 to
  // 1 only now.
  EXPECT_EQ(host.project().undo.size(), 1u) << "the move's one point";
}

// A console holds a fader still on a Touch track while the host plays, with the module loaded as
// the host loads it: the host asks the extension's surface about touch, so the envelope holds the
// console's value across the whole hold, not only where values came; the console sees the fader
// stay; the master, which the extension starts the host's questions on, never moves. Under the
// harder answer, where the mixer setters alone start no questions.
TEST_F(ExtensionTest, AConsoleMoveOnATouchTrackHoldsWhileTheHostPlays) {
  ASSERT_EQ(load(), 1);
  sim::Project& project = host.project();
  // The track is found by name, so the test does not depend on its place in the project file; -1
  // stands for not found and stops the test below.
  int vocal_index = -1;
  for (int index = 0; index < project.track_count(); ++index) {
    if (project.track(index)->name == "Lead Vocal") vocal_index = index;
  }
  ASSERT_GE(vocal_index, 0);
  sim::Track& vocal = *project.track(vocal_index);
  ASSERT_EQ(vocal.automation_mode, sim::kAutomationTouch);
  vocal.volume_automation.envelope.clear();
  // Two equal points make the envelope flat from 0 to 600 s, so a later change can only come from
  // the console. A volume of 0.5 is about -6.02 dB, twelve half steps below the 240 of 0 dB, hence
  // 228.
  vocal.volume_automation.envelope.add(0.0, 0.5);  // 228 half steps
  vocal.volume_automation.envelope.add(600.0, 0.5);
  const double master_volume = project.master().volume;

  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(client.hello("extension test", 16, 2000ms).has_value());
  host.run_command(sim::kCommandPlay);
  std::vector<std::int32_t> vocal_seen;
  std::vector<std::int32_t> master_seen;
  // One host cycle, and the snapshots the console received meanwhile.
  const auto cycle = [&] {
    // The host's clock is simulated and moves 33 ms per cycle, about 30 cycles a second, however
    // long the cycle really takes.
    host.clock().advance(0.033);
    host.run_timers();
    // Reads until nothing arrives for 5 ms. Other message types are skipped, and the values are
    // taken from the client's latest snapshot.
    while (const std::optional<InboundMessage> message = client.receive(5ms)) {
      if (!is_snapshot_type(message->type) || !client.latest_snapshot()) continue;
      const SnapshotView& snapshot = *client.latest_snapshot();
      if (const StripView* strip = snapshot.strip_for_track(vocal_index)) {
        vocal_seen.push_back(strip->volume_half_steps);
      }
      master_seen.push_back(snapshot.master.volume_half_steps);
    }
  };
  // Gives playback up to 60 cycles, about 2 seconds of host time, to bring the fader to the
  // envelope's value. The check for an empty list has to come first, since back() needs an
  // element.
  for (int k = 0; k < 60 && (vocal_seen.empty() || vocal_seen.back() != 228); ++k) cycle();
  ASSERT_FALSE(vocal_seen.empty());
  ASSERT_EQ(vocal_seen.back(), 228) << "the envelope drives the fader";

  ChannelControlMessage gain;
  gain.track_index = vocal_index;
  gain.control = "gain";
  gain.value = 200;
  ASSERT_NE(client.send_channel_control(gain), 0u);
  ASSERT_TRUE(client.receive_type("channel_control_ack", 2000ms).has_value());
  // Drops the 228s of the run-up, since the values seen from here on must be 200. The master's
  // list is kept, so it covers the time before and after the move.
  vocal_seen.clear();
  const double moved_at = sim::play_position(project, host.clock().now());
  // 40 cycles of 33 ms make 1.32 s of host time, with a single value sent at the beginning.
  for (int k = 0; k < 40; ++k) cycle();  // over a second of playback, inside the 3 s hold
  const double held_until = sim::play_position(project, host.clock().now());
  // Samples every 0.1 s and leaves out 0.1 s at both ends, where the first tick has not yet
  // written the move or the last stretch may still be open. That gives about a dozen points
  // between 0.1 and 1.2 s after the move.
  for (double at = moved_at + 0.1; at < held_until - 0.1; at += 0.1) {
    EXPECT_NEAR(vocal.volume_automation.envelope.value_at(at), 0.1, 1e-9)
        << "-20 dB written at " << at << " s";
  }
  // Each() also matches an empty list, so without this check a console that received nothing would
  // pass.
  ASSERT_FALSE(vocal_seen.empty());
  EXPECT_THAT(vocal_seen, testing::Each(200)) << "held where the console put it";
  ASSERT_FALSE(master_seen.empty());
  EXPECT_THAT(master_seen, testing::Each(master_seen.front()));
  // Compared exactly: the volume must be untouched, not merely set back to a rounded value.
  EXPECT_EQ(project.master().volume, master_volume);
  EXPECT_EQ(project.undo.size(), 0u) << "the move is still open";
  host.run_command(sim::kCommandStop);
}

// The first console stays connected and never releases its pan, so the end of the move can only
// come from the second console's hello.
TEST_F(ExtensionTest, AnotherConsolesHelloEndsTheFirstConsolesMove) {
  ASSERT_EQ(load(), 1);
  ConsoleClient first;
  ASSERT_TRUE(first.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(first.hello("first console", 16, 2000ms).has_value());
  ChannelControlMessage pan;
  pan.track_index = 1;
  pan.control = "pan";
  pan.value = 30;
  ASSERT_NE(first.send_channel_control(pan), 0u);
  ASSERT_TRUE(first.receive_type("channel_control_ack", 2000ms).has_value());
  host.run_timers();
  MediaTrack* const snare = host.project().track(1)->handle();
  ASSERT_TRUE(host.surfaces().touched(snare, 1));

  ConsoleClient second;
  ASSERT_TRUE(second.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(second.hello("second console", 16, 2000ms).has_value());
  // One tick is enough to notice the change of session, end the first console's move and write its
  // undo point.
  host.run_timers();
  EXPECT_FALSE(host.surfaces().touched(snare, 1)) << "the new console does not hold it";
  EXPECT_EQ(host.project().undo.size(), 1u);
}

TEST_F(ExtensionTest, UnloadEndsAnOpenMoveBeforeTheSurfaceGoes) {
  ASSERT_EQ(load(), 1);
  ConsoleClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", 9327, 2000ms));
  ASSERT_TRUE(client.hello("extension test", 16, 2000ms).has_value());
  ChannelControlMessage gain;
  gain.track_index = 2;
  gain.control = "gain";
  gain.value = 180;
  ASSERT_NE(client.send_channel_control(gain), 0u);
  ASSERT_TRUE(client.receive_type("channel_control_ack", 2000ms).has_value());
  host.run_timers();
  ASSERT_TRUE(host.surfaces().touched(host.project().track(2)->handle(), 0));

  // No tick runs between the open move and this call, so the undo point counted below is written
  // by the unload itself.
  module.unload();
  EXPECT_EQ(host.project().undo.size(), 1u) << "the move ended with its point";
  EXPECT_TRUE(host.surfaces().registered().empty());
}

// Sets a file's modification time to `seconds` after the epoch.
void set_mtime(const std::filesystem::path& path, std::int64_t seconds) {
  const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
  std::error_code error;
  // File times use a clock whose epoch may differ from the system clock's, so the seconds since
  // 1970 are converted first.
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time), error);
  ASSERT_FALSE(error) << error.message();
}

TEST_F(ExtensionTest, DataPathIsTheModulesOwnFolder) {
  // A copy of the module in a folder of its own, next to an update binary.
  const auto folder = test::make_temp_directory("tallywick-extension-");
  ASSERT_FALSE(folder.empty());
  // The copy keeps the module's file name, so only its folder differs from the usual load.
  const auto module_copy = folder / std::filesystem::path(TALLYWICK_MODULE_PATH).filename();
  std::filesystem::copy_file(TALLYWICK_MODULE_PATH, module_copy);
  // The temporary stream is closed at the end of this statement. Were it still open, a late write
  // could replace the modification time set next.
  std::ofstream(folder / "tallywick", std::ios::binary) << std::string(1234, 'x');
  set_mtime(folder / "tallywick", 1'700'000'000);

  ASSERT_EQ(load(module_copy.string()), 1);
  ASSERT_TRUE(host.run_command(status_command()));
  ASSERT_EQ(host.message_boxes().size(), 1u);
  // Kept in a named string because `match` holds iterators into it.
  const std::string text = host.message_boxes()[0].text;
  EXPECT_THAT(text, HasSubstr("X32 update binary: available\n"
                              "X32 update filename: tallywick\n"
                              "X32 update size: 1234 bytes\n"));
  std::smatch match;
  ASSERT_TRUE(
      std::regex_search(text, match, std::regex("\nX32 update mtime: ([0-9]+) ms since epoch\n")));
  // The host converts file-system time to system time by taking both clocks' "now".
  EXPECT_NEAR(std::stod(match[1].str()), 1'700'000'000'000.0, 50.0);

  // The module is unloaded before its folder is deleted, since some systems refuse to remove a
  // library file that is still loaded.
  module.unload();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tallywick
