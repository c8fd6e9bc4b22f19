#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/network_server.h"

namespace tallywick {
namespace {

// Session operations work without the server running; ports are never bound here.
class ServerSessionsTest : public ::testing::Test {
 protected:
  NetworkServer server{"/nonexistent", 0, 0};
};

TEST_F(ServerSessionsTest, NoSessionBeforeTheFirstHello) {
  const NetworkServer::SessionSnapshot session = server.session_snapshot();
  EXPECT_EQ(session.session_id, "none");
  EXPECT_EQ(session.reconnect_token, "");
  EXPECT_EQ(session.client_version, "");
  EXPECT_FALSE(session.connected);
  EXPECT_FALSE(server.session_is_current("none"));
  EXPECT_FALSE(server.session_is_current(""));
}

TEST_F(ServerSessionsTest, SessionsAreNumberedFromOneWithMatchingTokens) {
  const auto first = server.start_new_session("console 1.0");
  EXPECT_EQ(first.session_id, "session-1");
  EXPECT_EQ(first.reconnect_token, "reconnect-1");
  EXPECT_EQ(first.client_version, "console 1.0");
  EXPECT_TRUE(first.connected);

  const auto second = server.start_new_session("console 1.1");
  EXPECT_EQ(second.session_id, "session-2");
  EXPECT_EQ(second.reconnect_token, "reconnect-2");
  EXPECT_FALSE(server.session_is_current("session-1"));
  EXPECT_TRUE(server.session_is_current("session-2"));
}

TEST_F(ServerSessionsTest, UpdateTokensHaveTheirOwnNumbering) {
  server.start_new_session("a");
  server.start_new_session("b");
  EXPECT_EQ(server.issue_update_token(), "update-1");
  EXPECT_TRUE(server.update_token_is_current("update-1"));
  EXPECT_EQ(server.issue_update_token(), "update-2");
  EXPECT_FALSE(server.update_token_is_current("update-1"));
  EXPECT_TRUE(server.update_token_is_current("update-2"));
}

TEST_F(ServerSessionsTest, EmptyUpdateTokenIsNeverCurrent) {
  EXPECT_FALSE(server.update_token_is_current(""));
  server.issue_update_token();
  EXPECT_FALSE(server.update_token_is_current(""));
}

TEST_F(ServerSessionsTest, NewSessionClearsTheUpdateTokenButDisconnectDoesNot) {
  const auto session = server.start_new_session("a");
  const std::string token = server.issue_update_token();
  server.mark_disconnected(session.session_id, session.attachment);
  EXPECT_TRUE(server.update_token_is_current(token));
  server.start_new_session("b");
  EXPECT_FALSE(server.update_token_is_current(token));
}

struct ReconnectRow {
  const char* label;
  const char* session_id;
  const char* token;
  bool disconnect_first;
  bool expected;
};

class ServerReconnectTest : public ServerSessionsTest,
                            public ::testing::WithParamInterface<ReconnectRow> {};

TEST_P(ServerReconnectTest, ResumesOnlyWithTheRightIdAndToken) {
  const ReconnectRow& row = GetParam();
  const auto old = server.start_new_session("old");
  if (row.disconnect_first) server.mark_disconnected("session-1", old.attachment);
  EXPECT_EQ(server.reconnect_session(row.session_id, row.token, "new"), row.expected);
  const auto session = server.session_snapshot();
  EXPECT_EQ(session.client_version, row.expected ? "new" : "old");
  EXPECT_EQ(session.connected, row.expected || !row.disconnect_first);
  EXPECT_EQ(session.session_id, "session-1");
  EXPECT_EQ(session.reconnect_token, "reconnect-1");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerReconnectTest,
    ::testing::Values(ReconnectRow{"after_disconnect", "session-1", "reconnect-1", true, true},
                      ReconnectRow{"still_connected", "session-1", "reconnect-1", false, true},
                      ReconnectRow{"wrong_token", "session-1", "reconnect-2", true, false},
                      ReconnectRow{"wrong_id", "session-2", "reconnect-1", true, false},
                      ReconnectRow{"empty", "", "", true, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServerSessionsTest, ReconnectToASupersededSessionFails) {
  server.start_new_session("a");
  server.start_new_session("b");
  EXPECT_FALSE(server.reconnect_session("session-1", "reconnect-1", "a"));
  EXPECT_TRUE(server.session_is_current("session-2"));
}

TEST_F(ServerSessionsTest, MarkDisconnectedTouchesOnlyTheCurrentSession) {
  const auto first = server.start_new_session("a");
  const auto second = server.start_new_session("b");
  EXPECT_FALSE(server.mark_disconnected("session-1", first.attachment));
  EXPECT_TRUE(server.session_snapshot().connected);
  EXPECT_TRUE(server.mark_disconnected("session-2", second.attachment));
  EXPECT_FALSE(server.session_snapshot().connected);
  EXPECT_FALSE(server.session_is_current("session-2"));
  // Still resumable until the next hello.
  EXPECT_TRUE(server.reconnect_session("session-2", "reconnect-2", "b"));
}

// Every accepted hello and reconnect takes the next attachment number; only the newest may
// release the session, so a console's old connection that ends after the console came back on a
// new one leaves the session with the new one.
TEST_F(ServerSessionsTest, ReconnectTakesTheSessionFromTheOldConnection) {
  const auto hello = server.start_new_session("a");
  std::uint64_t resumed = 0;
  ASSERT_TRUE(server.reconnect_session("session-1", "reconnect-1", "a", &resumed));
  EXPECT_GT(resumed, hello.attachment);
  EXPECT_EQ(server.session_snapshot().attachment, resumed);
  EXPECT_FALSE(server.attachment_is_current("session-1", hello.attachment));
  EXPECT_TRUE(server.attachment_is_current("session-1", resumed));

  EXPECT_FALSE(server.mark_disconnected("session-1", hello.attachment));
  EXPECT_TRUE(server.session_is_current("session-1"));
  EXPECT_TRUE(server.mark_disconnected("session-1", resumed));
  EXPECT_FALSE(server.session_is_current("session-1"));
  EXPECT_FALSE(server.attachment_is_current("session-1", resumed));

  // A refused reconnect hands out nothing and leaves the number as it was.
  std::uint64_t refused = 99;
  EXPECT_FALSE(server.reconnect_session("session-1", "reconnect-2", "a", &refused));
  EXPECT_EQ(refused, 99u);
  EXPECT_EQ(server.session_snapshot().attachment, resumed);
}

// The host's timer reads the mixer while this holds: from the first hello on while a session is
// connected, and for the reconnect hold after its connection ended; a stale connection's end
// does not start the hold.
TEST_F(ServerSessionsTest, TheMixerIsKeptFreshWhileASessionIsConnectedOrHeld) {
  using namespace std::chrono_literals;
  server.set_reconnect_hold(150ms);
  EXPECT_FALSE(server.keeps_mixer_fresh());  // nothing to keep fresh before the first hello
  const NetworkServer::SessionSnapshot first = server.start_new_session("a");
  EXPECT_TRUE(server.keeps_mixer_fresh());
  ASSERT_TRUE(server.mark_disconnected(first.session_id, first.attachment));
  EXPECT_TRUE(server.keeps_mixer_fresh());  // held for the reconnect
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(server.keeps_mixer_fresh());  // the hold ran out

  std::uint64_t resumed = 0;
  ASSERT_TRUE(server.reconnect_session(first.session_id, first.reconnect_token, "a", &resumed));
  EXPECT_TRUE(server.keeps_mixer_fresh());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(server.mark_disconnected(first.session_id, first.attachment));  // stale: no hold
  EXPECT_TRUE(server.keeps_mixer_fresh());                                     // still connected
}

}  // namespace
}  // namespace tallywick
