// The server over loopback: the real connection loop, the real poller ticking against the
// simulated host, and a test console on the other end.

#include "net/network_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "json/base64.h"
#include "net/file_descriptor.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "net/socket_system.h"
#include "sim/session.h"
#include "support/log_capture.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/test_client.h"

namespace tallywick::test {
namespace {

using Clock = std::chrono::steady_clock;

// Sends one datagram to the server's discovery port and returns the reply, if any.
std::optional<JsonValue> discover(std::uint16_t udp_port, std::string_view request,
                                  std::chrono::milliseconds timeout = 1000ms) {
  // The socket is never bound by hand. The first send gives it a free local port, and the server's
  // reply comes back to that port.
  const FileDescriptor socket(open_socket(SOCK_DGRAM));
  sockaddr_in address = make_bind_address(udp_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The result of the send is not checked. A datagram that could not be sent shows up as no reply:
  // the wait below runs out and the caller gets an empty optional.
  socket_send_to(socket.get(), request.data(), request.size(), address);
  std::optional<JsonValue> reply;
  if (wait_readable(socket.get(), static_cast<int>(timeout.count())) == ReadyState::readable) {
    char buffer[4096];
    sockaddr_in sender{};
    const std::ptrdiff_t received = socket_receive_from(socket.get(), buffer, sizeof buffer, sender);
    // An error (negative) or an empty datagram (zero) leaves the reply empty, and it keeps a
    // negative count from being cast to a huge size.
    if (received > 0) {
      reply = JsonValue::parse(std::string_view(buffer, static_cast<std::size_t>(received)));
    }
  }
  return reply;
}

// A missing key gives -1, and as_int64 is handed the same fallback. The tests expect positive
// numbers, so a missing field fails the comparison without dereferencing null. Cast to an unsigned
// 64-bit number, as for revisions, the -1 becomes the largest value and still matches no real
// revision.
std::int64_t payload_int(const JsonValue& message, std::string_view key) {
  const JsonValue* value = payload_of(message).find(key);
  return value != nullptr ? value->as_int64(-1) : -1;
}

// The first channel's fader as a snapshot message carries it.
std::int64_t first_channel_half_steps(const JsonValue& snapshot) {
  // Walks payload, sections[0], channels[0] and the fader value. Each list is checked for null and
  // for empty before its first item is taken, so a snapshot without tracks gives -1 instead of an
  // out-of-range access.
  const JsonValue* sections = payload_of(snapshot).find("sections");
  if (sections == nullptr || sections->items().empty()) return -1;
  const JsonValue* channels = sections->items()[0].find("channels");
  if (channels == nullptr || channels->items().empty()) return -1;
  const JsonValue* value = channels->items()[0].find("volume_half_steps");
  return value != nullptr ? value->as_int64(-1) : -1;
}

// Fixture for a server with a ticking poller: the first mixer state is already published when a
// test body starts, so a hello is answered with a snapshot straight away.
class NetworkServerTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // main thread would be started on a fixture that is only half set up.
    if (HasFatalFailure()) return;
    start_main_thread_and_wait_for_snapshot();
  }

  // Moves the first track's fader on the host and waits for the poller to publish it.
  void move_first_fader(double gain) {
    // The revision is read before the fader moves. Read afterwards, it could already include the
    // change, and the wait would then hang on for a second change that does not come. The ASSERT
    // below leaves this helper only, so the calling test still runs on after a failure.
    const std::uint64_t revision = poller.revision();
    on_main_thread([&] { host->project().track(0)->volume = gain; });
    ASSERT_TRUE(wait_for_revision_above(revision));
  }
};

TEST_F(NetworkServerTest, ConnectionWithoutHelloIsClosedAfterTheHandshakeLimit) {
  LogCapture log;
  TestClient client(port());
  const auto start = Clock::now();
  ASSERT_TRUE(client.wait_closed(3000ms));
  const auto elapsed = Clock::now() - start;
  // The window sits around the 750 ms that a fresh connection gets. Timing starts after the client
  // has connected, when the server's own clock may already be running, so the lower bound leaves
  // 50 ms of slack.
  EXPECT_GE(elapsed, 700ms);
  EXPECT_LT(elapsed, 1500ms);
  // The client can see the close before the server has logged it. Waiting for the disconnect line,
  // the last one of a connection, makes sure that the line giving the cause is captured too.
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "closing idle TCP client fd=", " session=none"));
  EXPECT_TRUE(has_line(log.text(), "TCP client disconnected fd=", " session=none"));
}

TEST_F(NetworkServerTest, HelloIsAcceptedAndFollowedBySnapshotOne) {
  TestClient client(port());
  ASSERT_TRUE(client.send_json(hello_text(16, 42)));
  // read_message is used here rather than read_until, so the order is tested as well: the
  // acknowledgement is the very first message and the snapshot the second. The acknowledgement
  // repeats the hello's number 42, while snapshots count on their own from 1.
  const auto ack = client.read_message();
  ASSERT_TRUE(ack);
  EXPECT_EQ(message_type(*ack), "hello_ack");
  EXPECT_EQ(message_seq(*ack), 42u);
  EXPECT_TRUE(payload_bool(*ack, "accepted"));
  EXPECT_EQ(payload_string(*ack, "session_id"), "session-1");
  EXPECT_EQ(payload_string(*ack, "reconnect_token"), "reconnect-1");
  EXPECT_EQ(payload_int(*ack, "keepalive_interval_ms"), 1000);

  const auto snapshot = client.read_message();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(message_type(*snapshot), "mixer_snapshot");
  EXPECT_EQ(message_seq(*snapshot), 1u);
  EXPECT_EQ(payload_string(*snapshot, "session_id"), "session-1");
  EXPECT_EQ(payload_string(*snapshot, "detail"), "mixer");
  // Comparing with the poller's present revision works because nothing on the host changes between
  // the sending of the snapshot and this line.
  EXPECT_EQ(static_cast<std::uint64_t>(payload_int(*snapshot, "revision")), poller.revision());
  EXPECT_EQ(server->session_snapshot().client_version, "test-console");
  EXPECT_TRUE(server->session_snapshot().connected);
}

TEST_F(NetworkServerTest, UnchangedMixerSendsNothingMoreUntilAFaderMoves) {
  TestClient client(port());
  const std::string session = open_session(client);
  // Snapshot 1 has to be acknowledged first. While it is in flight the server holds later ones
  // back, so the silence below would prove nothing and the fader's snapshot would not arrive.
  ASSERT_TRUE(client.send_json(snapshot_ack_text(session, 1)));
  EXPECT_TRUE(client.quiet_for(150ms));
  move_first_fader(0.5);
  const auto snapshot = client.read_message();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(message_seq(*snapshot), 2u);
  // A gain of 0.5 is 20 * log10(0.5) = -6.02 dB. This test expects 228 for it and the next one 216
  // for 0.25, or -12.04 dB: 12 steps for 6 dB, which makes two steps to the decibel.
  EXPECT_EQ(first_channel_half_steps(*snapshot), 228);  // -6 dB
}

TEST_F(NetworkServerTest, OnlyTheNewestSnapshotWaitsBehindTheOneInFlight) {
  TestClient client(port());
  const std::string session = open_session(client);  // snapshot 1 in flight, not acknowledged
  move_first_fader(0.5);
  // The pause does two jobs. It shows that nothing is sent while snapshot 1 is unacknowledged, and
  // it gives the server time to queue this change before the next one. Without it both moves could
  // end up in one snapshot, and the number expected below would be 2 instead of 3.
  ASSERT_TRUE(client.quiet_for(100ms));  // snapshot 2 waits
  move_first_fader(0.25);
  ASSERT_TRUE(client.quiet_for(100ms));  // snapshot 3 replaced it
  ASSERT_TRUE(client.send_json(snapshot_ack_text(session, 1)));
  const auto newest = client.read_message();
  ASSERT_TRUE(newest);
  // The number 3 shows that snapshot 2 had used up its number although it was never sent, so a
  // console must accept gaps in the numbering.
  EXPECT_EQ(message_seq(*newest), 3u);
  EXPECT_EQ(first_channel_half_steps(*newest), 216);  // -12 dB
  EXPECT_TRUE(client.quiet_for(150ms));               // snapshot 2 never comes
}

// One acknowledgement that the server must reject. The session and the snapshot number can be
// wrong independently, so each row breaks a single rule.
struct BadAckRow {
  const char* label;
  bool acknowledge_first;  // acknowledge snapshot 1 properly before the bad one
  const char* session_id;  // null: the session's own
  std::uint64_t snapshot_id;
};

class NetworkServerBadAckTest : public NetworkServerTest,
                                public ::testing::WithParamInterface<BadAckRow> {};

TEST_P(NetworkServerBadAckTest, ClosesTheConnection) {
  const BadAckRow& row = GetParam();
  LogCapture log;
  TestClient client(port());
  const std::string session = open_session(client);
  // After this valid acknowledgement nothing is in flight any more, so sending the same number 1 a
  // second time has nothing to match.
  if (row.acknowledge_first) {
    ASSERT_TRUE(client.send_json(snapshot_ack_text(session, 1)));
  }
  ASSERT_TRUE(client.send_json(
      snapshot_ack_text(row.session_id != nullptr ? row.session_id : session, row.snapshot_id)));
  EXPECT_TRUE(client.wait_closed());
  // A close alone would not tell this cause from an idle limit. The log line names the reason, and
  // it is looked up once the connection's last line has been captured.
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(
      has_line(log.text(), "closing TCP client for invalid snapshot acknowledgement fd=", ""));
  // The session stays resumable: the close marked it disconnected.
  EXPECT_FALSE(server->session_snapshot().connected);
}

// Snapshot 1 is in flight when the bad acknowledgement arrives, except in nothing_in_flight, where
// it has been acknowledged already. The wrong_session row has the right number but names a session
// other than the one the server opened. The labels become part of the test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, NetworkServerBadAckTest,
                         ::testing::Values(BadAckRow{"other_id", false, nullptr, 2},
                                           BadAckRow{"zero_id", false, nullptr, 0},
                                           BadAckRow{"nothing_in_flight", true, nullptr, 1},
                                           BadAckRow{"wrong_session", false, "session-9", 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(NetworkServerTest, VersionMismatchWithoutBinaryIsRefusedAndClosed) {
  LogCapture log;
  TestClient client(port());
  // Version 15 differs from the 16 that the other tests connect with. No update binary has been
  // written, so the server has nothing to offer and the connection serves no further purpose.
  ASSERT_TRUE(client.send_json(hello_text(15)));
  const auto ack = client.read_message();
  ASSERT_TRUE(ack);
  EXPECT_FALSE(payload_bool(*ack, "accepted"));
  EXPECT_EQ(payload_string(*ack, "reason"), "protocol_version_mismatch");
  EXPECT_FALSE(payload_bool(*ack, "ota_update_allowed"));
  // The token must be absent altogether, not present and empty.
  EXPECT_EQ(payload_of(*ack).find("update_token"), nullptr);
  EXPECT_TRUE(client.wait_closed());
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(has_line(log.text(),
                       "closing TCP client after protocol mismatch without update token fd=", ""));
  // A refused hello opens no session, so the server still reports the name it uses when there is
  // none.
  EXPECT_EQ(server->session_snapshot().session_id, "none");
}

TEST_F(NetworkServerTest, VersionMismatchWithBinaryHandsOutATokenForTheDownload) {
  // The binary has to be in place before the hello, because the answer to the hello already says
  // whether an update is allowed and carries the token.
  write_update_binary("new console firmware");
  TestClient client(port());
  ASSERT_TRUE(client.send_json(hello_text(15)));
  const auto ack = client.read_message();
  ASSERT_TRUE(ack);
  EXPECT_FALSE(payload_bool(*ack, "accepted"));
  EXPECT_TRUE(payload_bool(*ack, "ota_update_allowed"));
  const std::string token = payload_string(*ack, "update_token");
  EXPECT_EQ(token, "update-1");

  // The session named here was never handed out. The download is accepted on the strength of the
  // token alone, since a console with the wrong version cannot get a session.
  ASSERT_TRUE(client.send_json(download_text("any-session", token)));
  const auto download = client.read_message();
  ASSERT_TRUE(download);
  EXPECT_EQ(message_type(*download), "download_x32_binary_ack");
  EXPECT_TRUE(payload_bool(*download, "accepted"));
  EXPECT_EQ(payload_string(*download, "encoding"), "base64");
  const std::string expected = "new console firmware";
  // encode_base64 works on unsigned bytes, hence the cast of the string's characters. The length
  // is passed along, so no terminating zero is encoded.
  EXPECT_EQ(payload_string(*download, "content_base64"),
            encode_base64(std::span(reinterpret_cast<const unsigned char*>(expected.data()),
                                    expected.size())));
  EXPECT_TRUE(client.quiet_for(200ms));  // still open, still without a session
}

TEST_F(NetworkServerTest, DownloadWithoutAuthorisationIsRefusedAndClosed) {
  // With a binary present the refusal can come only from the missing authorisation. Without one,
  // binary_unavailable would be a possible reason too.
  write_update_binary("x");
  LogCapture log;
  TestClient client(port());
  // Both names have exactly the form the server gives out first, but this connection has sent no
  // hello. Names that were not issued to anyone must not open the download.
  ASSERT_TRUE(client.send_json(download_text("session-1", "update-1")));
  const auto reply = client.read_message();
  ASSERT_TRUE(reply);
  EXPECT_FALSE(payload_bool(*reply, "accepted"));
  EXPECT_EQ(payload_string(*reply, "reason"), "unknown_session");
  EXPECT_TRUE(client.wait_closed());
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "closing TCP client for unauthorized binary download fd=", ""));
}

TEST_F(NetworkServerTest, DownloadInSessionWithoutBinaryIsRefusedButStaysOpen) {
  TestClient client(port());
  const std::string session = open_session(client);
  // The token is empty, so the request rests on the session. It passes that check and fails on the
  // missing file, which is no reason to drop the console.
  ASSERT_TRUE(client.send_json(download_text(session, "")));
  const auto reply = client.read_until("download_x32_binary_ack");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(payload_bool(*reply, "accepted"));
  EXPECT_EQ(payload_string(*reply, "reason"), "binary_unavailable");
  // The keepalive proves that the session survived the refusal. read_until skips other messages
  // that may arrive in between.
  ASSERT_TRUE(client.send_json(keepalive_text(session)));
  const auto keepalive = client.read_until("keepalive_ack");
  ASSERT_TRUE(keepalive);
  EXPECT_TRUE(payload_bool(*keepalive, "accepted"));
}

TEST_F(NetworkServerTest, DetailSubscriptionChangesTheDetailOfTheNextPush) {
  TestClient client(port());
  const std::string session = open_session(client);
  ASSERT_TRUE(client.send_json(snapshot_ack_text(session, 1)));
  // The subscription itself makes a push due: snapshot 2 arrives at the new detail although
  // nothing in the mixer has moved.
  ASSERT_TRUE(client.send_json(detail_subscription_text(session, "sends")));
  auto snapshot = client.read_message();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(message_seq(*snapshot), 2u);
  EXPECT_EQ(payload_string(*snapshot, "detail"), "sends");
  // This leaves nothing in flight, so the first snapshot of the new project does not have to wait
  // behind an old one.
  ASSERT_TRUE(client.send_json(snapshot_ack_text(session, 2)));

  // A new project: the console has not seen it, so the full mixer comes first.
  const std::uint64_t generation = poller.project_generation();
  on_main_thread([&] {
    host->switch_project(host->add_project(std::make_unique<sim::Project>()));
    host->project().add_track("Fresh");
  });
  // The wait ends once the poller has seen the new project. A snapshot made before that may still
  // be in the socket, which is why the loop below sorts messages by generation.
  ASSERT_TRUE(wait_until([&] { return poller.project_generation() > generation; }, 2000ms));
  // A push of the old project may still be on its way; the first one of the new project counts.
  for (int message = 0; message < 8; ++message) {
    snapshot = client.read_message();
    ASSERT_TRUE(snapshot);
    // Messages of other types are passed over but still use up one of the eight rounds, so the
    // loop ends even if the wanted snapshot does not come.
    if (message_type(*snapshot) != "mixer_snapshot") continue;
    if (static_cast<std::uint64_t>(payload_int(*snapshot, "project_generation")) == generation) {
      // The old project's snapshot has to be acknowledged too. Left in flight, it would hold back
      // the very snapshot this test is waiting for.
      ASSERT_TRUE(client.send_json(snapshot_ack_text(session, message_seq(*snapshot))));
      continue;
    }
    EXPECT_EQ(payload_string(*snapshot, "detail"), "mixer");
    EXPECT_EQ(static_cast<std::uint64_t>(payload_int(*snapshot, "project_generation")),
              poller.project_generation());
    // This is the way out on success. Running through all eight rounds falls into the failure
    // below.
    return;
  }
  ADD_FAILURE() << "no snapshot of the new project arrived";
}

TEST_F(NetworkServerTest, RequestSnapshotAnswersAtTheCurrentOrRequestedDetail) {
  TestClient client(port());
  const std::string session = open_session(client);
  ASSERT_TRUE(client.send_json(snapshot_ack_text(session, 1)));
  ASSERT_TRUE(client.send_json(request_snapshot_text(session)));
  auto reply = client.read_message();
  ASSERT_TRUE(reply);
  EXPECT_EQ(message_type(*reply), "requested_snapshot");
  // Requested snapshots share one numbering with the pushed ones and must be acknowledged in the
  // same way. Here 1 is the push after the hello, 2 and 3 are the two requests, and the later push
  // comes after them.
  EXPECT_EQ(message_seq(*reply), 2u);
  EXPECT_EQ(payload_string(*reply, "detail"), "mixer");
  ASSERT_TRUE(client.send_json(snapshot_ack_text(session, 2)));

  ASSERT_TRUE(client.send_json(request_snapshot_text(session, "sends")));
  reply = client.read_message();
  ASSERT_TRUE(reply);
  EXPECT_EQ(message_type(*reply), "requested_snapshot");
  EXPECT_EQ(payload_string(*reply, "detail"), "sends");
  // Without this acknowledgement the fader's push below would be held back behind snapshot 3.
  ASSERT_TRUE(client.send_json(snapshot_ack_text(session, 3)));

  // The subscription itself did not change: the next push is at mixer detail.
  move_first_fader(0.5);
  reply = client.read_message();
  ASSERT_TRUE(reply);
  EXPECT_EQ(message_type(*reply), "mixer_snapshot");
  EXPECT_EQ(payload_string(*reply, "detail"), "mixer");
}

// One kind of message sent by a connection that has lost its session. The text is built by a
// function because the session's name is known only once the test runs; lambdas without captures
// convert to the plain function pointer.
struct SupersededRow {
  const char* label;
  std::string (*message)(const std::string& session);
  const char* reply_type;  // null: closed without a reply
  const char* log_begin;
};

class NetworkServerSupersededTest : public NetworkServerTest,
                                    public ::testing::WithParamInterface<SupersededRow> {};

TEST_P(NetworkServerSupersededTest, OldConnectionClosesOnItsNextMessage) {
  const SupersededRow& row = GetParam();
  LogCapture log;
  TestClient old_client(port());
  const std::string old_session = open_session(old_client);
  // The second hello opens a session of its own and takes the place of the first. The old
  // connection is not told, and its next message is what brings the loss to light.
  TestClient new_client(port());
  const std::string new_session = open_session(new_client);
  EXPECT_NE(old_session, new_session);

  EXPECT_TRUE(old_client.quiet_for(100ms));  // a superseded connection stays until it speaks
  ASSERT_TRUE(old_client.send_json(row.message(old_session)));
  if (row.reply_type != nullptr) {
    const auto reply = old_client.read_until(row.reply_type);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(payload_bool(*reply, "accepted"));
    EXPECT_EQ(payload_string(*reply, "reason"), "unknown_session");
  }
  EXPECT_TRUE(old_client.wait_closed());
  ASSERT_TRUE(log.wait_for("session=" + old_session, 1000ms));
  EXPECT_TRUE(has_line(log.text(), row.log_begin, ""));
  // The old connection's end leaves the new session connected.
  ASSERT_TRUE(wait_until([&] { return log.count("TCP client disconnected") == 1; }, 1000ms));
  // Asked only after the old connection's end has been logged. That end is what could wrongly mark
  // the newer session as gone, so an earlier check would miss the case.
  EXPECT_TRUE(server->session_is_current(new_session));
}

// Keepalives, channel controls and transport actions get a refusal before the close; the other
// three are closed without a reply. Each message is complete apart from its outdated session. Were
// a field missing, the server would close it as malformed and the expected log line would not
// appear.
INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkServerSupersededTest,
    ::testing::Values(
        SupersededRow{"keepalive", [](const std::string& s) { return keepalive_text(s); },
                      "keepalive_ack", "closing TCP client for rejected keepalive fd="},
        SupersededRow{"request_snapshot",
                      [](const std::string& s) { return request_snapshot_text(s); }, nullptr,
                      "closing TCP client for invalid snapshot request session fd="},
        SupersededRow{"detail_subscription",
                      [](const std::string& s) { return detail_subscription_text(s, "fx"); },
                      nullptr, "closing TCP client for invalid detail subscription session fd="},
        SupersededRow{"channel_control",
                      [](const std::string& s) {
                        return "{\"type\":\"channel_control\",\"seq\":8,\"payload\":{"
                               "\"session_id\":\"" +
                               s + "\",\"track_index\":0,\"control\":\"gain\",\"value\":200}}";
                      },
                      "channel_control_ack", "closing TCP client for invalid channel session fd="},
        SupersededRow{"transport_action",
                      [](const std::string& s) {
                        return "{\"type\":\"transport_action\",\"seq\":9,\"payload\":{"
                               "\"session_id\":\"" +
                               s + "\",\"action\":\"stop\"}}";
                      },
                      "transport_action_ack",
                      "closing TCP client for invalid transport session fd="},
        SupersededRow{"vu_subscription",
                      [](const std::string& s) {
                        return "{\"type\":\"vu_subscription\",\"seq\":10,\"payload\":{"
                               "\"session_id\":\"" +
                               s + "\",\"track_indices\":[],\"master\":true}}";
                      },
                      nullptr, "closing TCP client for invalid VU subscription session fd="}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(NetworkServerTest, ReconnectResumesTheSessionOnANewConnection) {
  TestClient first(port());
  const std::string session = open_session(first);
  first.close();
  // The server must have noticed the close before the reconnect is sent, so this covers a session
  // that is marked disconnected. The test after this one covers the reconnect while the old
  // connection is still open.
  ASSERT_TRUE(wait_until([&] { return !server->session_snapshot().connected; }, 2000ms));

  TestClient second(port());
  // A session's first token is reconnect-1, as the hello test checks in the acknowledgement.
  ASSERT_TRUE(second.send_json(reconnect_text(session, "reconnect-1")));
  const auto ack = second.read_message();
  ASSERT_TRUE(ack);
  EXPECT_EQ(message_type(*ack), "reconnect_ack");
  EXPECT_TRUE(payload_bool(*ack, "accepted"));
  const auto snapshot = second.read_message();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(message_type(*snapshot), "mixer_snapshot");
  EXPECT_EQ(message_seq(*snapshot), 1u);  // a fresh outbox on the new connection
  EXPECT_TRUE(server->session_is_current(session));
}

// The console's Wi-Fi drops: its old connection sits open and silent while the console comes
// back on a new connection with its token. When the old one reaches its idle limit, its end must
// leave the session, the meters and the controls with the new connection.
TEST_F(NetworkServerTest, ReconnectWhileTheOldConnectionIsStillOpenKeepsServing) {
  LogCapture log;
  TestClient old_client(port());
  const std::string session = open_session(old_client);
  // From here on the old client sends nothing, so its 2.5 s idle limit runs from about this
  // moment.
  const auto old_silent_since = Clock::now();

  TestClient new_client(port());
  ASSERT_TRUE(new_client.send_json(reconnect_text(session, "reconnect-1")));
  const auto ack = new_client.read_until("reconnect_ack");
  ASSERT_TRUE(ack && payload_bool(*ack, "accepted"));
  ASSERT_TRUE(new_client.send_json(vu_subscription_text(session, "0,1", true)));
  std::uint64_t vu_revision = 0;
  // The meter subscription must have reached the poller before the old connection ends. Otherwise
  // the check after the loop could not tell a kept subscription from one that simply arrived late.
  ASSERT_TRUE(wait_until([&] { return poller.current_vu_state(vu_revision).master; }, 2000ms));

  // Keepalives on the new connection, through the old one's idle end and a second beyond it.
  int accepted_after_old_end = 0;
  // With a keepalive every 400 ms and the old connection ending at about 2500 ms, the first one
  // counted goes out at about 2800 ms and the third at about 3600 ms. The 6 s limit is there for a
  // connection that does not end. The interval also keeps the new connection well inside its own
  // idle limit.
  while (accepted_after_old_end < 3 && Clock::now() - old_silent_since < 6s) {
    std::this_thread::sleep_for(400ms);
    // Looked up before the keepalive is sent, so a keepalive that counts was certainly sent after
    // the old connection's end.
    const bool old_ended = log.count("TCP client disconnected") >= 1;
    ASSERT_TRUE(new_client.send_json(keepalive_text(session)));
    const auto keepalive_ack = new_client.read_until("keepalive_ack");
    ASSERT_TRUE(keepalive_ack);
    ASSERT_TRUE(payload_bool(*keepalive_ack, "accepted"))
        << "refused "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - old_silent_since)
               .count()
        << " ms after the old "
        << "connection fell silent";
    if (old_ended) ++accepted_after_old_end;
  }
  // Fewer than three means that the 6 s ran out first, because the old connection ended too late
  // or not at all.
  EXPECT_EQ(accepted_after_old_end, 3);
  EXPECT_TRUE(has_line(log.text(), "closing idle TCP client fd=", " session=" + session));
  EXPECT_TRUE(old_client.wait_closed(500ms));
  EXPECT_TRUE(server->session_snapshot().connected);
  EXPECT_TRUE(poller.current_vu_state(vu_revision).master);
  ASSERT_TRUE(new_client.send_json(channel_control_text(session, 0, "gain", 200, 21)));
  const auto control_ack = new_client.read_until("channel_control_ack");
  ASSERT_TRUE(control_ack);
  EXPECT_TRUE(payload_bool(*control_ack, "accepted"));
}

// After the reconnect the old connection no longer holds the session: a message it sends fails
// the session check like one from a connection superseded by a hello.
TEST_F(NetworkServerTest, OldConnectionOfAReconnectedSessionIsRefused) {
  LogCapture log;
  TestClient old_client(port());
  const std::string session = open_session(old_client);
  TestClient new_client(port());
  ASSERT_TRUE(new_client.send_json(reconnect_text(session, "reconnect-1")));
  ASSERT_TRUE(new_client.read_until("reconnect_ack"));

  // The session's name is correct and the session is alive, yet the message is refused. Holding a
  // session belongs to the connection, and the name by itself is not enough.
  ASSERT_TRUE(old_client.send_json(keepalive_text(session)));
  const auto refused = old_client.read_until("keepalive_ack");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(payload_bool(*refused, "accepted"));
  EXPECT_TRUE(old_client.wait_closed());
  ASSERT_TRUE(wait_until([&] { return log.count("TCP client disconnected") == 1; }, 1000ms));
  EXPECT_TRUE(server->session_is_current(session));
  // The same text is accepted on the new connection, which shows that neither the refusal nor the
  // old connection's end harmed the session.
  ASSERT_TRUE(new_client.send_json(keepalive_text(session)));
  const auto accepted = new_client.read_until("keepalive_ack");
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(payload_bool(*accepted, "accepted"));
}

struct RefusedReconnectRow {
  const char* label;
  const char* token;
  std::int32_t protocol_version;
  const char* reason;
};

class NetworkServerRefusedReconnectTest
    : public NetworkServerTest,
      public ::testing::WithParamInterface<RefusedReconnectRow> {};

TEST_P(NetworkServerRefusedReconnectTest, IsAnsweredThenClosed) {
  const RefusedReconnectRow& row = GetParam();
  // Opens session-1 with its token reconnect-1 directly on the server, without a connection. Each
  // row then has a real session to ask for, and only the detail it gets wrong can cause the
  // refusal.
  server->start_new_session("earlier console");
  LogCapture log;
  TestClient client(port());
  ASSERT_TRUE(client.send_json(reconnect_text("session-1", row.token, row.protocol_version)));
  const auto ack = client.read_message();
  ASSERT_TRUE(ack);
  EXPECT_FALSE(payload_bool(*ack, "accepted"));
  EXPECT_EQ(payload_string(*ack, "reason"), row.reason);
  EXPECT_TRUE(client.wait_closed());
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "closing TCP client for rejected reconnect fd=",
                       std::string(" reason=") + row.reason));
}

// Each row is wrong in a single point: the first has the right version with another token, the
// second the right token with version 17. The reasons differ accordingly.
INSTANTIATE_TEST_SUITE_P(Rows, NetworkServerRefusedReconnectTest,
                         ::testing::Values(RefusedReconnectRow{"wrong_token", "reconnect-2", 16,
                                                               "unknown_session"},
                                           RefusedReconnectRow{"version", "reconnect-1", 17,
                                                               "protocol_version_mismatch"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(NetworkServerTest, UnknownOrMalformedFramesClose) {
  for (const char* text : {"{\"type\":\"bogus\",\"seq\":1,\"payload\":{}}", "not json",
                           "{\"type\":\"hello\",\"payload\":{\"protocol_version\":16}}"}) {
    // A fresh capture for each text. With a shared one, the disconnect line of the round before
    // would satisfy the wait at once.
    LogCapture log;
    TestClient client(port());
    ASSERT_TRUE(client.send_json(text));
    EXPECT_TRUE(client.wait_closed()) << text;
    ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms)) << text;
    // A connection without a hello is closed after 750 ms in any case, so the close proves little
    // by itself. This line shows that the text was the cause. The third text is a hello with a
    // good version but without its seq.
    EXPECT_TRUE(
        has_line(log.text(), "closing TCP client for unrecognized or malformed message fd=", ""));
  }
}

TEST_F(NetworkServerTest, OversizeLengthPrefixEndsTheConnection) {
  LogCapture log;
  TestClient client(port());
  // The length 4 is given explicitly because the text starts with a zero byte, where a plain C
  // string would end. Read with the highest byte first, 00 20 00 01 is 2,097,153.
  ASSERT_TRUE(client.send_raw(std::string("\x00\x20\x00\x01", 4)));  // 2 MiB + 1
  EXPECT_TRUE(client.wait_closed());
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "TCP client frame receive ended fd=", " session=none"));
}

// Writes the length as four bytes, highest first; each cast keeps just the lowest eight bits of
// the shifted value. 100 becomes 00 00 00 64, and 2,097,152 becomes 00 20 00 00.
std::string length_prefix(std::uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
          static_cast<char>(length >> 8), static_cast<char>(length)};
}

struct FrameLengthRow {
  const char* label;
  std::uint32_t length;
  bool served;  // false: the prefix alone ends the connection, before any body byte
};

class NetworkServerFrameLengthTest : public NetworkServerTest,
                                     public ::testing::WithParamInterface<FrameLengthRow> {};

// The limits of the frame reader the connection loop itself uses, inside a session.
TEST_P(NetworkServerFrameLengthTest, LimitsHoldOnTheLiveConnection) {
  const FrameLengthRow& row = GetParam();
  LogCapture log;
  TestClient client(port());
  const std::string session = open_session(client);
  if (row.served) {
    // A keepalive padded with whitespace to exactly the frame length.
    const std::string keepalive = keepalive_text(session);
    // The row's length must be at least that of the keepalive, since the subtraction is unsigned
    // and would otherwise wrap to a huge count. Spaces after the closing brace are plain JSON
    // whitespace and leave the message as it was.
    ASSERT_TRUE(client.send_raw(length_prefix(row.length) + keepalive +
                                std::string(row.length - keepalive.size(), ' ')));
    const auto ack = client.read_until("keepalive_ack", 5000ms);
    ASSERT_TRUE(ack);
    EXPECT_TRUE(payload_bool(*ack, "accepted"));
    // Shows that the whole frame was consumed. Spaces left over would be read as the next length
    // prefix, 20 20 20 20, which is far above the limit and would end the connection. Snapshot 1
    // is still unacknowledged, so no push disturbs the silence.
    EXPECT_TRUE(client.quiet_for(100ms));
    return;
  }
  ASSERT_TRUE(client.send_raw(length_prefix(row.length)));
  // Well before the 2500 ms stall limit: the server does not wait for a body.
  EXPECT_TRUE(client.wait_closed(1500ms));
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "TCP client frame receive ended fd=", " session=" + session));
}

// The two upper rows lie directly on either side of the limit: 2 * 1024 * 1024 = 2,097,152 bytes
// are served and one more is not. A length of zero is refused as well, since no message can be
// empty.
INSTANTIATE_TEST_SUITE_P(Rows, NetworkServerFrameLengthTest,
                         ::testing::Values(FrameLengthRow{"zero", 0, false},
                                           FrameLengthRow{"two_mebibytes", 2'097'152, true},
                                           FrameLengthRow{"one_byte_more", 2'097'153, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// What brings the connection into the state where a frame then stalls half way.
enum class StallAfter { accepted_hello, refused_hello, reconnect };

class NetworkServerStallTest : public NetworkServerTest,
                               public ::testing::WithParamInterface<StallAfter> {};

// Once a hello (accepted or not) or a reconnect has been answered, the rest of a started frame
// may take up to 2500 ms, not the 750 ms of a fresh connection.
TEST_P(NetworkServerStallTest, HalfAFrameIsGivenUpAfterTheSessionStallLimit) {
  LogCapture log;
  // Held by pointer because each case creates the client at a different point, and it has to
  // outlive the switch.
  std::unique_ptr<TestClient> client;
  switch (GetParam()) {
    case StallAfter::accepted_hello:
      client = std::make_unique<TestClient>(port());
      open_session(*client);
      break;
    case StallAfter::refused_hello:
      // Without a binary the refused hello would close the connection at once. The offered update
      // keeps it open, so that a frame can stall on it.
      write_update_binary("binary");
      client = std::make_unique<TestClient>(port());
      ASSERT_TRUE(client->send_json(hello_text(15)));
      ASSERT_TRUE(client->read_until("hello_ack"));
      break;
    case StallAfter::reconnect: {
      TestClient first(port());
      const std::string session = open_session(first);
      first.close();
      // The first connection's end must be known to the server before the reconnect, so that the
      // client resumes a disconnected session.
      ASSERT_TRUE(wait_until([&] { return !server->session_snapshot().connected; }, 2000ms));
      client = std::make_unique<TestClient>(port());
      ASSERT_TRUE(client->send_json(reconnect_text(session, "reconnect-1")));
      ASSERT_TRUE(client->read_until("reconnect_ack"));
      break;
    }
  }
  // The prefix promises 100 bytes and 10 follow, so the server is left waiting for another 90 in
  // the middle of a frame.
  ASSERT_TRUE(client->send_raw(length_prefix(100) + std::string(10, ' ')));
  const auto stalled_since = Clock::now();
  ASSERT_TRUE(client->wait_closed(4000ms));
  const auto stalled = Clock::now() - stalled_since;
  // The lower bound rules out the 750 ms of a fresh connection and allows 100 ms for the clock
  // starting after the send. The upper bound leaves room for a busy machine.
  EXPECT_GE(stalled, 2400ms);
  EXPECT_LT(stalled, 3500ms);
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  // A stalled frame ends with this line and not with the one for an idle connection, which is for
  // a client that has not started a frame.
  EXPECT_TRUE(has_line(log.text(), "TCP client frame receive ended fd=", ""));
}

INSTANTIATE_TEST_SUITE_P(Rows, NetworkServerStallTest,
                         ::testing::Values(StallAfter::accepted_hello, StallAfter::refused_hello,
                                           StallAfter::reconnect),
                         [](const auto& info) {
                           // Turns the value into the test's name. The last case leaves the switch
                           // for the return after it, so every path returns a string, even for a
                           // value outside the enumeration.
                           switch (info.param) {
                             case StallAfter::accepted_hello:
                               return std::string("accepted_hello");
                             case StallAfter::refused_hello:
                               return std::string("refused_hello");
                             case StallAfter::reconnect:
                               break;
                           }
                           return std::string("reconnect");
                         });

TEST_F(NetworkServerTest, SessionStaysOpenWithKeepalivesAndClosesWhenTheyStop) {
  LogCapture log;
  TestClient client(port());
  const std::string session = open_session(client);
  auto silent_since = Clock::now();
  for (int i = 0; i < 6; ++i) {  // 3 s, beyond the 2.5 s idle limit
    std::this_thread::sleep_for(500ms);
    // Taken before the send, so the measured silence includes the keepalive's round trip and
    // cannot come out shorter than the server's own wait. Snapshot 1 is left unacknowledged
    // throughout, which does not end the session.
    silent_since = Clock::now();
    ASSERT_TRUE(client.send_json(keepalive_text(session)));
    ASSERT_TRUE(client.read_until("keepalive_ack"));
  }
  ASSERT_TRUE(client.wait_closed(4000ms));
  EXPECT_GE(Clock::now() - silent_since, 2400ms);
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "closing idle TCP client fd=", " session=" + session));
}

TEST_F(NetworkServerTest, ClientTextInLogLinesIsEscaped) {
  LogCapture log;
  TestClient client(port());
  // No session exists, so the keepalive is refused and the server logs the name the client sent.
  // Written out raw, its line break would start a second line that looks like one of the server's
  // own.
  ASSERT_TRUE(client.send_json(keepalive_text("evil\ntallywick: forged line")));
  ASSERT_TRUE(client.wait_closed());
  ASSERT_TRUE(log.wait_for("TCP client disconnected", 1000ms));
  // The line break, byte 0x0a, must appear as the four characters \x0a, which keeps the whole name
  // on one line.
  EXPECT_TRUE(has_line(log.text(), "closing TCP client for rejected keepalive fd=",
                       " session=evil\\x0atallywick: forged line"));
  EXPECT_FALSE(log.contains("\ntallywick: forged line"));
}

TEST_F(NetworkServerTest, DiscoveryDescribesTheServerAndItsSession) {
  const std::uint16_t udp_port = server->bound_udp_port();
  auto reply =
      discover(udp_port, "{\"type\":\"discover\",\"request_id\":77,\"protocol_version\":16}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->find("type")->as_string(), "discovery_response");
  EXPECT_EQ(reply->find("request_id")->as_uint64(), 77u);
  EXPECT_EQ(reply->find("tcp_port")->as_uint64(), port());
  EXPECT_EQ(reply->find("session_id")->as_string(), "none");
  // The fallback true makes a missing field fail this check, where a fallback of false would let
  // it pass unnoticed.
  EXPECT_FALSE(reply->find("connected")->as_bool(true));

  TestClient client(port());
  open_session(client);
  reply = discover(udp_port, "{\"type\":\"discover\",\"request_id\":78,\"protocol_version\":15}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->find("session_id")->as_string(), "session-1");
  EXPECT_TRUE(reply->find("connected")->as_bool());
  // A console with another version still gets an answer, with the session and all, and learns from
  // this field that it does not match.
  EXPECT_FALSE(reply->find("compatible")->as_bool(true));
}

TEST_F(NetworkServerTest, DiscoveryIgnoresOtherDatagramsSilently) {
  LogCapture log;
  // No answer can only be shown by waiting, so each of these calls takes its full 300 ms. The
  // second request has the right type but lacks the protocol version.
  EXPECT_FALSE(discover(server->bound_udp_port(), "hello?", 300ms));
  EXPECT_FALSE(
      discover(server->bound_udp_port(), "{\"type\":\"discover\",\"request_id\":1}", 300ms));
  // Stray datagrams must not produce log lines, or anyone on the network could fill the log.
  EXPECT_EQ(log.text(), "");
}

// The server runs but the host's ticks do not, so the poller has published nothing until a test
// starts the main thread.
class NetworkServerWithoutTicksTest : public ServerFixture {};

TEST_F(NetworkServerWithoutTicksTest, FirstSnapshotFollowsThePollersFirstCycle) {
  TestClient client(port());
  ASSERT_TRUE(client.send_json(hello_text()));
  const auto ack = client.read_message();
  ASSERT_TRUE(ack && payload_bool(*ack, "accepted"));
  // The hello is accepted without waiting for the poller. The snapshot is owed and goes out as
  // number 1 once there is a state to send.
  EXPECT_TRUE(client.quiet_for(100ms));  // the poller has nothing yet
  start_main_thread();
  const auto snapshot = client.read_message();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(message_type(*snapshot), "mixer_snapshot");
  EXPECT_EQ(message_seq(*snapshot), 1u);
}

TEST_F(NetworkServerWithoutTicksTest, TakenTcpPortIsLoggedAndDiscoveryStillAnnouncesIt) {
  const FileDescriptor blocker(open_socket(SOCK_STREAM));
  // Port 0 lets the system choose a free port, which is read back below. A fixed number could
  // clash with another program.
  sockaddr_in address = make_bind_address(0);
  ASSERT_EQ(::bind(blocker.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker.get(), 1), 0);
  const std::uint16_t taken = bound_port(blocker.get());
  // The system's words for a taken port, as a second bind of our own hears them.
  address = make_bind_address(taken);
  const FileDescriptor probe(open_socket(SOCK_STREAM));
  ASSERT_NE(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The error must be read directly after the failed bind, because a later system call may
  // overwrite it. Taking the text from the system keeps the test free of its exact wording.
  const std::string address_in_use = socket_error_text(socket_last_error());

  LogCapture log;
  NetworkServer second(data_directory, taken, 0);
  // start succeeds although the port is taken. The bind failure is reported through the log, and
  // the server goes on running with discovery alone.
  ASSERT_TRUE(second.start());
  ASSERT_TRUE(log.wait_for("failed to bind TCP port", 1000ms));
  EXPECT_TRUE(has_line(log.text(), "failed to bind TCP port " + std::to_string(taken) + ": ",
                       address_in_use))
      << log.text();
  ASSERT_TRUE(wait_until([&] { return second.bound_udp_port() != 0; }, 1000ms));
  const auto reply = discover(second.bound_udp_port(),
                              "{\"type\":\"discover\",\"request_id\":5,\"protocol_version\":16}");
  ASSERT_TRUE(reply);
  // Discovery announces the port the server was given, even though it could not bind it itself.
  EXPECT_EQ(reply->find("tcp_port")->as_uint64(), taken);
  EXPECT_TRUE(second.running());
  second.stop();
}

TEST(NetworkServerWithoutPollerTest, PlaceholderSnapshotsAndRefusedCommands) {
  NetworkServer server("", 0, 0);
  ASSERT_TRUE(server.start());
  // The port reads as 0 until the server has bound its socket, so the client must not connect
  // before that.
  ASSERT_TRUE(wait_until([&] { return server.bound_tcp_port() != 0; }, 2000ms));
  TestClient client(server.bound_tcp_port());
  ASSERT_TRUE(client.send_json(hello_text()));
  ASSERT_TRUE(client.read_until("hello_ack"));
  auto snapshot = client.read_message();
  ASSERT_TRUE(snapshot);
  // Without a poller the server numbers its placeholder snapshots itself: revision 1 for the push
  // after the hello and 2 for the requested one.
  EXPECT_EQ(payload_int(*snapshot, "revision"), 1);
  ASSERT_TRUE(client.send_json(snapshot_ack_text("session-1", 1)));
  ASSERT_TRUE(client.send_json(request_snapshot_text("session-1")));
  snapshot = client.read_message();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(payload_int(*snapshot, "revision"), 2);
  // The message asks for no acknowledgement, yet the refusal below is sent: a command that fails
  // is reported even when the client has waived the answer.
  ASSERT_TRUE(client.send_json(
      "{\"type\":\"channel_control\",\"seq\":3,\"payload\":{\"session_id\":\"session-1\","
      "\"track_index\":0,\"control\":\"gain\",\"value\":200,\"ack\":false}}"));
  const auto refused = client.read_message();
  ASSERT_TRUE(refused);
  EXPECT_EQ(message_type(*refused), "channel_control_ack");
  EXPECT_FALSE(payload_bool(*refused, "accepted"));
  EXPECT_EQ(payload_string(*refused, "reason"), "invalid_control");
  server.stop();
}

}  // namespace
}  // namespace tallywick::test
