// The console lock over loopback: the real server, the poller ticking against the simulated host,
// and consoles that connect from 127.0.0.1 or 127.0.0.2. Locked, the allowed address is served
// in every respect and any other gets nothing: no discovery answer, no byte on TCP, no download.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base/recent_events.h"
#include "net/ipv4_address.h"
#include "protocol/protocol.h"
#include "support/log_capture.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/source_address.h"
#include "support/test_client.h"

namespace tallywick::test {
namespace {

// Drives the running server from two loopback source addresses and switches its console lock
// between off, one address and no address at all. expect_served walks through a console's whole
// exchange and expect_refused checks that the same server stays silent; the table test applies one
// or the other to each address under each lock. The remaining tests cover changing the lock while
// connections exist, how refusals are counted and logged, and unusual bytes from a refused peer.
// The server works on its own threads, so its state and log are polled with a time limit where
// they may lag behind the client.
constexpr const char* kFirst = "127.0.0.1";
constexpr const char* kSecond = "127.0.0.2";

// Text that does not parse turns into a default address instead of an error, so pass only
// well-formed addresses.
Ipv4Address address_of(const char* text) { return parse_ipv4(text).value_or(Ipv4Address{}); }

enum class Lock { off, to_first, to_second };

class ConsoleLockServerTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before going on with a half-built fixture.
    if (HasFatalFailure()) return;
    // Linux answers on all of 127.0.0.0/8; other systems (and emulators) may not.
    if (!loopback_source_kept(kSecond)) {
      GTEST_SKIP() << "this system cannot send from " << kSecond
                   << " (the second console's address) "
                   << "or hands the receiver another sender address";
    }
    // expect_served expects its download request to be accepted, so the binary is written before
    // any console connects.
    write_update_binary("console firmware");
    start_main_thread_and_wait_for_snapshot();
  }

  void set_lock(Lock lock) {
    switch (lock) {
      case Lock::off:
        server->allow_any_console();
        break;
      case Lock::to_first:
        server->allow_only_console(address_of(kFirst));
        break;
      case Lock::to_second:
        server->allow_only_console(address_of(kSecond));
        break;
    }
  }

  std::uint16_t udp_port() const { return server->bound_udp_port(); }

  // Everything a console does, from `source`: discovery, hello, a control, the update binary,
  // and a reconnect with its token on a new connection.
  void expect_served(const char* source) {
    // Names the source address in failure messages, since one test may run this helper for both.
    SCOPED_TRACE(source);
    EXPECT_TRUE(discovery_answered(source, udp_port(), 2000ms));
    // Declared outside the block because the session id is needed again after the first connection
    // has ended.
    std::string session;
    {
      TestClient client(port(), 0, source);
      // A failed ASSERT leaves this helper only; the calling test carries on with its next step.
      ASSERT_TRUE(client.connected());
      session = open_session(client);
      ASSERT_FALSE(session.empty());
      EXPECT_EQ(server->session_snapshot().console_address, address_of(source));
      ASSERT_TRUE(client.send_json(channel_control_text(session, 0, "mute", 1, 9)));
      const auto control = client.read_until("channel_control_ack");
      ASSERT_TRUE(control);
      EXPECT_TRUE(payload_bool(*control, "accepted"));
      ASSERT_TRUE(client.send_json(download_text(session, "")));
      const auto download = client.read_until("download_x32_binary_ack");
      ASSERT_TRUE(download);
      EXPECT_TRUE(payload_bool(*download, "accepted"));
    }
    // The reconnect must not start while the server still counts the old connection as open.
    ASSERT_TRUE(wait_until([&] { return !server->session_snapshot().connected; }, 3000ms));
    TestClient again(port(), 0, source);
    // The token is taken from the server's own state at this moment, not from an earlier message.
    ASSERT_TRUE(
        again.send_json(reconnect_text(session, server->session_snapshot().reconnect_token)));
    const auto reconnect = again.read_until("reconnect_ack");
    ASSERT_TRUE(reconnect);
    EXPECT_TRUE(payload_bool(*reconnect, "accepted"));
  }

  // Nothing for `source`: no discovery answer, and a hello whose connection is closed without
  // a byte back and without a session.
  void expect_refused(const char* source) {
    SCOPED_TRACE(source);
    // Compared with its earlier value rather than with "none", because in the table test an
    // allowed console may already have had a session on this server.
    const std::string session_before = server->session_snapshot().session_id;
    // Silence can only be shown by waiting out the full time, hence a shorter limit than for an
    // expected answer.
    EXPECT_FALSE(discovery_answered(source, udp_port(), 300ms));
    TestClient client(port(), 0, source);
    ASSERT_TRUE(client.connected()) << "the system accepts before the server sees it";
    // The result is not checked: the server may have closed the connection already, and then a
    // failed send is fine.
    client.send_json(hello_text());
    EXPECT_EQ(client.drain(3000ms), 0u);
    EXPECT_EQ(server->session_snapshot().session_id, session_before);
  }
};

struct LockRow {
  // Becomes part of the test's name, where googletest accepts only letters, digits and
  // underscores, and it must be unique among the rows.
  const char* label;
  Lock lock;
  bool first_served;
  bool second_served;
};

class ConsoleLockTableTest : public ConsoleLockServerTest,
                             public testing::WithParamInterface<LockRow> {};

TEST_P(ConsoleLockTableTest, ServesTheAllowedAddressAndNothingElse) {
  const LockRow& row = GetParam();
  set_lock(row.lock);
  // In the unlocked row both addresses are served in turn by one server, so the second must get a
  // session although the first has just had one.
  for (const auto& [source, served] :
       {std::pair{kFirst, row.first_served}, std::pair{kSecond, row.second_served}}) {
    if (served) {
      expect_served(source);
    } else {
      expect_refused(source);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleLockTableTest,
                         testing::Values(LockRow{"unlocked", Lock::off, true, true},
                                         LockRow{"locked_to_first", Lock::to_first, true, false},
                                         LockRow{"locked_to_second", Lock::to_second, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConsoleLockServerTest, ARefusedAddressCannotDownloadEvenWithTheAllowedConsolesSession) {
  set_lock(Lock::to_first);
  TestClient allowed(port(), 0, kFirst);
  const std::string session = open_session(allowed);
  TestClient other(port(), 0, kSecond);
  ASSERT_TRUE(other.connected());
  other.send_json(download_text(session, ""));
  // A message refusing the download would count as bytes too, so zero means that the request got
  // no reply of any kind, even with a valid session id.
  EXPECT_EQ(other.drain(3000ms), 0u);
  // The allowed console goes on undisturbed.
  ASSERT_TRUE(allowed.send_json(download_text(session, "")));
  const auto download = allowed.read_until("download_x32_binary_ack");
  ASSERT_TRUE(download);
  EXPECT_TRUE(payload_bool(*download, "accepted"));
}

TEST_F(ConsoleLockServerTest, RefusalsAreCountedAndLoggedOnceWithBothAddresses) {
  LogCapture log;
  // The list is shared by the whole process, and earlier tests may have left the same refusal in
  // it.
  forget_recent_events();
  set_lock(Lock::to_first);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(discovery_answered(kSecond, udp_port(), 200ms));
    TestClient client(port(), 0, kSecond);
    EXPECT_EQ(client.drain(3000ms), 0u);
  }
  ASSERT_TRUE(wait_until(
      [&] {
        const auto refused = server->refused_consoles();
        // Each round is refused twice, once for discovery and once for TCP, so three rounds must
        // come to exactly 6.
        return !refused.empty() && refused.front().count == 6;
      },
      3000ms));
  const auto refused = server->refused_consoles();
  // Refusals are gathered by address: six of them, over UDP and TCP, still make one entry.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused.front().address, address_of(kSecond));

  EXPECT_EQ(log.count("console lock: locked to 127.0.0.1, refused 127.0.0.2"), 1) << log.text();
  int events = 0;
  for (const RecentEvent& event : recent_events()) {
    // This counts entries, and equal events in a row share one entry, so it is the log count above
    // that proves a single line.
    if (event.text.find("locked to 127.0.0.1, refused 127.0.0.2") != std::string::npos) ++events;
  }
  EXPECT_EQ(events, 1);
}

TEST_F(ConsoleLockServerTest, LockingClosesAnOpenConnectionFromAnotherAddress) {
  LogCapture log;
  TestClient other(port(), 0, kSecond);
  // The server is still unlocked here, so the second address gets a real session for the lock to
  // end.
  open_session(other);
  set_lock(Lock::to_first);
  EXPECT_TRUE(other.wait_closed(2000ms));
  // Waiting for the disconnect line first means the closing line and the session state can then be
  // checked without polling.
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "closing TCP client for the console lock fd=", ""));
  EXPECT_FALSE(server->session_snapshot().connected);
}

TEST_F(ConsoleLockServerTest, UnlockingServesTheRefusedAddressAgain) {
  set_lock(Lock::to_first);
  // Shows that the lock was in force, so that being served below is the effect of unlocking.
  expect_refused(kSecond);
  set_lock(Lock::off);
  expect_served(kSecond);
}

TEST_F(ConsoleLockServerTest, LockedToNoAddressServesNoConsole) {
  server->refuse_every_console();
  expect_refused(kFirst);
  expect_refused(kSecond);
}

// Whatever a refused peer sends, the server reads none of it: no connection is started for it
// (its log has no line of one), no byte comes back and no session changes.
struct UnreadRow {
  const char* label;
  // A string with its own length, because the random row may hold zero bytes, which would end a C
  // string early.
  std::string bytes;
};

std::string random_bytes(std::size_t count) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 generator(9327);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xffu);
  return bytes;
}

class ConsoleLockUnreadTest : public ConsoleLockServerTest,
                              public testing::WithParamInterface<UnreadRow> {};

TEST_P(ConsoleLockUnreadTest, ARefusedConnectionIsNeverRead) {
  set_lock(Lock::to_first);
  // Capturing starts before the client connects, so no line about its connection can be missed.
  LogCapture log;
  TestClient client(port(), 0, kSecond);
  ASSERT_TRUE(client.connected());
  client.send_raw(GetParam().bytes);
  EXPECT_EQ(client.drain(3000ms), 0u);
  // The checks for missing log lines mean something only once the server has dealt with the
  // connection, and the recorded refusal marks that point.
  ASSERT_TRUE(wait_until([&] { return !server->refused_consoles().empty(); }, 3000ms));
  EXPECT_FALSE(log.contains("TCP client connected")) << log.text();
  EXPECT_FALSE(log.contains("frame")) << log.text();
  EXPECT_EQ(server->session_snapshot().session_id, "none");
}

// The rows range from no bytes, through a well-formed hello and another protocol's request, to 64
// KiB of noise; the outcome must be the same for all.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleLockUnreadTest,
    testing::Values(UnreadRow{"nothing", ""}, UnreadRow{"hello", frame_json(hello_text())},
                    UnreadRow{"http", "GET / HTTP/1.0\r\n\r\n"},
                    UnreadRow{"huge_length", std::string("\xff\xff\xff\xff", 4)},
                    UnreadRow{"random", random_bytes(64 * 1024)}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tallywick::test
