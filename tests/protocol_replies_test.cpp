/*
 * Pins the exact JSON text that the server's reply builders produce, from update info and hello to
 * discovery and command acknowledgements. A test fills a message struct by hand, or parses one
 * from JSON, passes it to a builder and sets the result beside a literal in a ReplyRow.
 * check_replies then compares the two and parses the actual text back. The literals spell out key
 * order, protocol version 16 and server version 0.10.3, so changing one of these in the builders
 * means changing the literals too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_value.h"
#include "protocol/protocol.h"

namespace tallywick {
namespace {

struct ReplyRow {
  const char* name;
  std::string actual;
  std::string expected;
};

// Every reply is compared byte for byte (key order included), and must read back as JSON.
void check_replies(const std::vector<ReplyRow>& rows) {
  for (const ReplyRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actual, row.expected);
    // Equality alone would accept a malformed reply if the expected literal had the same mistake,
    // so the parser gives a second, independent check.
    EXPECT_TRUE(JsonValue::parse(row.actual).has_value());
  }
}

// Matches kBinaryJson field for field. Change both together, or the rows that embed an available
// update fail.
X32UpdateInfo binary() {
  return X32UpdateInfo{.available = true,
                       .filename = "tallywick",
                       .size_bytes = 1234567,
                       .mtime_unix_ms = 1700000000123};
}

// A complete object without surrounding text, so rows can splice it into a longer reply with
// std::string concatenation and add their own closing braces.
constexpr const char* kBinaryJson =
    R"({"available":true,"filename":"tallywick","size_bytes":1234567,)"
    R"("mtime_unix_ms":1700000000123})";

// The available flag alone decides the layout: with it false, a filename, size 9 and time 5 left
// in the struct must not reach the reply.
TEST(X32UpdateJson, AbsentBinaryHasOneMember) {
  check_replies({
      {"absent", make_x32_update_json({}), R"({"available":false})"},
      {"absent ignores stale details",
       make_x32_update_json(
           {.available = false, .filename = "x", .size_bytes = 9, .mtime_unix_ms = 5}),
       R"({"available":false})"},
      {"available", make_x32_update_json(binary()), kBinaryJson},
  });
}

// The strings after the accepted flag are, in order, reason, session id, reconnect token and
// update token. An accepted reply carries the session, the reconnect token and the two link
// timings. A rejected one drops those and writes reason and ota_update_allowed, plus update_token
// when it is not empty. The version c"1 holds a bare quote, which must come out escaped.
TEST(HelloAck, AcceptedAndRejectedLayouts) {
  const HelloMessage hello{.seq = 4, .protocol_version = 16, .client_version = "console 2.0"};
  const HelloMessage old_client{.seq = 0, .protocol_version = 15, .client_version = "c\"1"};
  check_replies({
      {"accepted", make_hello_ack(hello, true, "", "session-1", "reconnect-1", "", {}),
       R"({"type":"hello_ack","seq":4,"payload":{"accepted":true,"protocol_version":16,)"
       R"("server_protocol_version":16,"client_protocol_version":16,"server_version":"0.10.3",)"
       R"("client_version":"console 2.0","session_id":"session-1",)"
       R"("reconnect_token":"reconnect-1","keepalive_interval_ms":1000,)"
       R"("dead_link_timeout_ms":5000,"x32_update":{"available":false}}})"},
      {"rejected with an update token",
       make_hello_ack(old_client, false, "protocol_version_mismatch", "", "", "update-1",
                      binary()),
       std::string(R"({"type":"hello_ack","seq":0,"payload":{"accepted":false,)"
                   R"("protocol_version":16,"server_protocol_version":16,)"
                   R"("client_protocol_version":15,"server_version":"0.10.3",)"
                   R"("client_version":"c\"1","update_token":"update-1",)"
                   R"("reason":"protocol_version_mismatch","ota_update_allowed":true,)"
                   R"("x32_update":)") +
           kBinaryJson + "}}"},
      {"rejected without an update token writes an empty reason",
       make_hello_ack(old_client, false, "", "", "", "", {}),
       R"({"type":"hello_ack","seq":0,"payload":{"accepted":false,"protocol_version":16,)"
       R"("server_protocol_version":16,"client_protocol_version":15,"server_version":"0.10.3",)"
       R"("client_version":"c\"1","reason":"","ota_update_allowed":false,)"
       R"("x32_update":{"available":false}}})"},
  });
}

// The builder takes no reason argument: a false flag alone makes it write unknown_session. The
// reason follows x32_update here, while in hello_ack it comes before it.
TEST(KeepaliveAck, ReasonComesLast) {
  const KeepaliveMessage keepalive{.seq = 9, .session_id = "session-3"};
  check_replies({
      {"accepted", make_keepalive_ack(keepalive, true, {}),
       R"({"type":"keepalive_ack","seq":9,"payload":{"accepted":true,"session_id":"session-3",)"
       R"("x32_update":{"available":false}}})"},
      {"rejected", make_keepalive_ack(keepalive, false, {}),
       R"({"type":"keepalive_ack","seq":9,"payload":{"accepted":false,)"
       R"("session_id":"session-3","x32_update":{"available":false},)"
       R"("reason":"unknown_session"}})"},
  });
}

// The request holds reconnect-1, yet neither reply repeats it. The accepted row also passes the
// reason "ignored" to show that a reason is written only on rejection.
TEST(ReconnectAck, CarriesNoToken) {
  const ReconnectMessage reconnect{.seq = 2,
                                   .protocol_version = 16,
                                   .client_version = "c",
                                   .session_id = "session-1",
                                   .reconnect_token = "reconnect-1"};
  // Shared start of both replies. The percent sign stands where the boolean goes, and the closing
  // braces are left off so that a row can either close the object at once or add a reason first.
  const std::string head =
      R"({"type":"reconnect_ack","seq":2,"payload":{"accepted":%,"protocol_version":16,)"
      R"("server_protocol_version":16,"client_protocol_version":16,"server_version":"0.10.3",)"
      R"("client_version":"c","session_id":"session-1")";
  const auto with_accepted = [&](const char* accepted) {
    std::string text = head;
    // Relies on the head containing a percent sign: without one, find returns npos and replace
    // throws std::out_of_range. Only the first one is replaced.
    text.replace(text.find('%'), 1, accepted);
    return text;
  };
  check_replies({
      {"accepted", make_reconnect_ack(reconnect, true, "ignored"), with_accepted("true") + "}}"},
      {"rejected", make_reconnect_ack(reconnect, false, "unknown_session"),
       with_accepted("false") + R"(,"reason":"unknown_session"}})"},
  });
}

// session_id is written even when empty, but update_token only when it has text. An accepted reply
// writes encoding and content_base64 even for empty content. A refused one drops both, although
// AAEC is passed in, and ends with the reason.
TEST(DownloadX32BinaryAck, TokenEncodingAndReason) {
  const DownloadX32BinaryMessage by_session{.seq = 6, .session_id = "session-1", .update_token = ""};
  const DownloadX32BinaryMessage by_token{.seq = 7, .session_id = "", .update_token = "update-2"};
  check_replies({
      {"accepted by session",
       make_download_x32_binary_ack(by_session, true, "", binary(), "AAEC"),
       std::string(R"({"type":"download_x32_binary_ack","seq":6,"payload":{"accepted":true,)"
                   R"("session_id":"session-1","x32_update":)") +
           kBinaryJson + R"(,"encoding":"base64","content_base64":"AAEC"}})"},
      {"accepted by token", make_download_x32_binary_ack(by_token, true, "", binary(), ""),
       std::string(R"({"type":"download_x32_binary_ack","seq":7,"payload":{"accepted":true,)"
                   R"("session_id":"","x32_update":)") +
           kBinaryJson +
           R"(,"update_token":"update-2","encoding":"base64","content_base64":""}})"},
      {"refused", make_download_x32_binary_ack(by_token, false, "binary_unavailable", {}, "AAEC"),
       R"({"type":"download_x32_binary_ack","seq":7,"payload":{"accepted":false,)"
       R"("session_id":"","x32_update":{"available":false},"update_token":"update-2",)"
       R"("reason":"binary_unavailable"}})"},
  });
}

// Unlike the acknowledgements, this reply has no payload wrapper. Compatibility follows the
// client's version: 15 against the server's 16 gives false, 16 gives true. Port 65535 is the
// largest a 16-bit port can hold.
TEST(DiscoveryResponse, FlatObjectWithCompatibility) {
  check_replies({
      {"incompatible, nobody connected",
       make_discovery_response({.request_id = 31, .protocol_version = 15}, "none", false, 9327,
                               {}),
       R"({"type":"discovery_response","request_id":31,"name":"TALLYWICK",)"
       R"("server_version":"0.10.3","protocol_version":16,"server_protocol_version":16,)"
       R"("client_protocol_version":15,"compatible":false,"tcp_port":9327,)"
       R"("session_id":"none","connected":false,"x32_update":{"available":false}})"},
      {"compatible, connected, empty session id written",
       make_discovery_response({.request_id = 0, .protocol_version = 16}, "", true, 65535,
                               binary()),
       std::string(R"({"type":"discovery_response","request_id":0,"name":"TALLYWICK",)"
                   R"("server_version":"0.10.3","protocol_version":16,)"
                   R"("server_protocol_version":16,"client_protocol_version":16,)"
                   R"("compatible":true,"tcp_port":65535,"session_id":"","connected":true,)"
                   R"("x32_update":)") +
           kBinaryJson + "}"},
  });
}

TEST(CommandAcks, ChannelControlAndTransportAction) {
  ChannelControlMessage gain;
  gain.seq = 12;
  gain.session_id = "session-1";
  gain.track_index = 3;
  gain.control = "gain";
  gain.value = 200;
  // Not echoed.
  gain.send_index = 4;
  gain.is_db = true;
  gain.ack = false;

  // Copies the gain message and changes two fields to negative numbers, so the refused row shows
  // that track -1 and value -7 keep their sign. A refused control still echoes its value and
  // writes its revision, here 0.
  ChannelControlMessage master = gain;
  master.track_index = -1;
  master.value = -7;

  const TransportActionMessage play{.seq = 3, .session_id = "session-1", .action = "play_pause"};
  check_replies({
      {"accepted control", make_channel_control_ack(gain, true, "", 57),
       R"({"type":"channel_control_ack","seq":12,"payload":{"accepted":true,)"
       R"("session_id":"session-1","track_index":3,"control":"gain","value":200,)"
       R"("origin":"x32","revision":57}})"},
      {"refused control", make_channel_control_ack(master, false, "invalid_control", 0),
       R"({"type":"channel_control_ack","seq":12,"payload":{"accepted":false,)"
       R"("session_id":"session-1","track_index":-1,"control":"gain","value":-7,)"
       R"("origin":"x32","revision":0,"reason":"invalid_control"}})"},
      {"accepted action", make_transport_action_ack(play, true, ""),
       R"({"type":"transport_action_ack","seq":3,"payload":{"accepted":true,)"
       R"("session_id":"session-1","action":"play_pause"}})"},
      {"refused action", make_transport_action_ack(play, false, "invalid_action"),
       R"({"type":"transport_action_ack","seq":3,"payload":{"accepted":false,)"
       R"("session_id":"session-1","action":"play_pause","reason":"invalid_action"}})"},
  });
}

// Runs the parser and the builder together: a value of 2.9 is cut to 2 rather than rounded to 3,
// and the acknowledgement reports that stored 2, not what the console sent.
TEST(CommandAcks, EchoesTheParsedValue) {
  const auto control = parse_channel_control(
      R"({"type":"channel_control","seq":8,"payload":{"session_id":"s","track_index":1,)"
      R"("control":"pan","value":2.9}})");
  // Stops the test here on a failed parse, since dereferencing an empty optional below would be
  // undefined behaviour.
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ(make_channel_control_ack(*control, true, "", 1),
            R"({"type":"channel_control_ack","seq":8,"payload":{"accepted":true,)"
            R"("session_id":"s","track_index":1,"control":"pan","value":2,"origin":"x32",)"
            R"("revision":1}})");
}

// Consoles may pick any unsigned 64-bit number: the reply carries the same digits back.
TEST(Echoes, SeqAndRequestIdKeepTheWholeUnsignedRange) {
  // The middle two are 2^63 - 1 and 2^63, where a signed 64-bit integer would overflow. The last
  // is 2^64 - 1, which a double would round up to 2^64, so passing through either type would
  // change the digits.
  for (const char* number :
       {"0", "9223372036854775807", "9223372036854775808", "18446744073709551615"}) {
    SCOPED_TRACE(number);
    const auto keepalive = parse_keepalive(std::string(R"({"type":"keepalive","seq":)") + number +
                                           R"(,"payload":{"session_id":"s"}})");
    ASSERT_TRUE(keepalive.has_value());
    EXPECT_EQ(make_keepalive_ack(*keepalive, true, {}),
              std::string(R"({"type":"keepalive_ack","seq":)") + number +
                  R"(,"payload":{"accepted":true,"session_id":"s",)"
                  R"("x32_update":{"available":false}}})");
    const auto discover = parse_discovery_request(
        std::string(R"({"type":"discover","request_id":)") + number + R"(,"protocol_version":16})");
    ASSERT_TRUE(discover.has_value());
    // rfind with position 0 can match only at the start, so it returns 0 for the right prefix and
    // npos otherwise. Including the name key after the number proves that no further digits follow
    // it.
    EXPECT_EQ(make_discovery_response(*discover, "none", false, 9327, {})
                  .rfind(std::string(R"({"type":"discovery_response","request_id":)") + number +
                             R"(,"name")",
                         0),
              0u);
  }
}

}  // namespace
}  // namespace tallywick
