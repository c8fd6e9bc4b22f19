/*
 * Checks how JSON text from the network becomes typed records, and how outgoing text is framed
 * with its length. Most tests are tables of rows, each pairing a text with the record it must give
 * or with nothing when it must be refused. check_rows runs a table through one message's own
 * parser, and expect_parse_inbound_agrees puts the same text through parse_inbound, so the two
 * entry points can't drift apart. The envelope tests instead hold the TCP parsers behind one
 * common signature and offer them each other's messages and broken ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "protocol/protocol.h"

namespace tallywick {
namespace {

// {"type":<type>,"seq":<seq>,"payload":{<members>}}
std::string message(std::string_view type, std::string_view members, std::string_view seq = "1") {
  // The members and seq are spliced in as raw JSON, unquoted and unescaped, so a row can pass a
  // string, a fraction or an oversized number as seq. A caller that wants a JSON string must bring
  // its own quotes.
  return std::string(R"({"type":")") + std::string(type) + R"(","seq":)" + std::string(seq) +
         R"(,"payload":{)" + std::string(members) + "}}";
}

template <typename Record>
struct Row {
  // Not owned: the characters must outlive the row. Literals do, and the detail rows point into a
  // vector that lives until their test ends.
  const char* name;
  std::string text;
  std::optional<Record> expected;  // empty: the parser must reject the text
};

// The primary template stays undefined, so asking about a second argument that is no std::variant
// fails to compile. The specialization below folds is_same_v over the alternatives.
template <typename Record, typename Variant>
struct IsAlternative;
template <typename Record, typename... Alternatives>
struct IsAlternative<Record, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<Record, Alternatives> || ...)> {};

// parse_inbound, which the connection uses, takes a text to the very record the message's own
// parser gives, and no text that parser rejects to a record of its type.
template <typename Record>
void expect_parse_inbound_agrees(std::string_view text, const std::optional<Record>& parsed) {
  // The branch has to be chosen at compile time, because std::get_if doesn't compile for a type
  // that the variant can't hold, as with the discovery record.
  if constexpr (IsAlternative<Record, InboundRecord>::value) {
    const std::optional<InboundRecord> inbound = parse_inbound(text);
    // Null covers two outcomes: parse_inbound refused the text, or it gave a record of another
    // type. Both count as agreement when the message's own parser refused the text, which is what
    // a text meant for a different parser needs.
    const Record* record = inbound ? std::get_if<Record>(&*inbound) : nullptr;
    EXPECT_EQ(record != nullptr, parsed.has_value()) << text;
    if (record != nullptr && parsed) {
      EXPECT_TRUE(*record == *parsed) << text;
    }
  } else if (parsed) {
    // A discovery request is no TCP message.
    EXPECT_FALSE(parse_inbound(text).has_value()) << text;
  }
}

template <typename Record>
void check_rows(std::optional<Record> (*parse)(std::string_view),
                const std::vector<Row<Record>>& rows) {
  for (const Row<Record>& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<Record> parsed = parse(row.text);
    // Runs before the assertion below, so the comparison with parse_inbound is reported even for a
    // row whose own result is wrong.
    expect_parse_inbound_agrees(row.text, parsed);
    // A mismatch leaves this function, skipping the rest of the table but not the rest of the
    // calling test. It also guards the dereference of row.expected below, since past this point
    // both optionals are filled or both are empty.
    ASSERT_EQ(parsed.has_value(), row.expected.has_value()) << row.text;
    if (parsed) {
      EXPECT_TRUE(*parsed == *row.expected) << row.text;
    }
  }
}

// 2^64 - 1, the value at which an oversized floating seq saturates and the largest integer that
// seq and request_id can carry.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

TEST(ProtocolVersion, OnlySixteenMatches) {
  EXPECT_TRUE(protocol_version_matches(16));
  // The neighbours 15 and 17 rule out a "at least" or "at most" comparison, and -16 rules out one
  // that ignores the sign.
  for (const std::int32_t version : {0, 15, 17, -16, std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_FALSE(protocol_version_matches(version)) << version;
  }
}

TEST(FrameJson, PrefixesTheBigEndianLength) {
  // The explicit size is needed because the literal holds zero bytes; without it the string would
  // end before its first character.
  EXPECT_EQ(frame_json("{}"), std::string("\x00\x00\x00\x02{}", 6));
  // 300 is 0x12C, so the length needs two bytes, 01 and 2C, and their order becomes visible. The
  // header counts the text alone: the frame is 4 + 300 = 304 bytes.
  const std::string text(300, 'x');
  const std::string frame = frame_json(text);
  ASSERT_EQ(frame.size(), 304u);
  EXPECT_EQ(frame.substr(0, 4), std::string("\x00\x00\x01\x2c", 4));
  EXPECT_EQ(frame.substr(4), text);
  // The mask leaves 131844 bytes, whose length bytes 00 02 03 04 all differ, so any swap of two of
  // them would show.
  const std::string big(0x01020304 & 0xFFFFF, 'y');  // 0x20304 bytes
  EXPECT_EQ(frame_json(big).substr(0, 4), std::string("\x00\x02\x03\x04", 4));
  // Empty text still gets its header: four zero bytes and nothing after them.
  EXPECT_EQ(frame_json(""), std::string(4, '\0'));
}

// The envelope rules every TCP parser shares: each accepts only its own valid message and
// rejects it once the type, the payload or the JSON itself is broken.
struct TcpParser {
  const char* type;
  // Type-erased so that parsers returning different record types can share one list; it reports
  // only whether the text was taken.
  std::function<bool(std::string_view)> accepts;
  std::string members;  // the payload members of a valid message
};

template <typename Record>
std::function<bool(std::string_view)> accepts(std::optional<Record> (*parse)(std::string_view)) {
  // Each call also compares parse_inbound with the parser, so the envelope tests check that
  // agreement for every text they offer.
  return [parse](std::string_view text) {
    const std::optional<Record> parsed = parse(text);
    expect_parse_inbound_agrees(text, parsed);
    return parsed.has_value();
  };
}

// The members are a small valid set for each type: request_snapshot leaves out its optional
// detail, and download_x32_binary gives just one of its two identifiers. A new TCP message needs
// an entry here to be covered by both envelope tests.
std::vector<TcpParser> tcp_parsers() {
  return {
      {"hello", accepts(parse_hello), R"("client_version":"c","protocol_version":16)"},
      {"keepalive", accepts(parse_keepalive), R"("session_id":"s")"},
      {"request_snapshot", accepts(parse_request_snapshot), R"("session_id":"s")"},
      {"snapshot_ack", accepts(parse_snapshot_ack), R"("session_id":"s","snapshot_id":1)"},
      {"detail_subscription", accepts(parse_detail_subscription),
       R"("session_id":"s","detail":"fx")"},
      {"vu_subscription", accepts(parse_vu_subscription),
       R"("session_id":"s","track_indices":[1],"master":true)"},
      {"reconnect", accepts(parse_reconnect),
       R"("client_version":"c","session_id":"s","reconnect_token":"t","protocol_version":16)"},
      {"download_x32_binary", accepts(parse_download_x32_binary), R"("update_token":"u")"},
      {"channel_control", accepts(parse_channel_control),
       R"("session_id":"s","track_index":0,"control":"gain","value":1)"},
      {"transport_action", accepts(parse_transport_action), R"("session_id":"s","action":"stop")"},
  };
}

TEST(InboundEnvelope, EachParserAcceptsOnlyItsOwnType) {
  // Kept in one named vector because the inner loop tells sender from receiver by address; two
  // separate calls to tcp_parsers would never compare equal.
  const std::vector<TcpParser> parsers = tcp_parsers();
  for (const TcpParser& sender : parsers) {
    const std::string text = message(sender.type, sender.members);
    for (const TcpParser& receiver : parsers) {
      EXPECT_EQ(receiver.accepts(text), &receiver == &sender)
          << receiver.type << " offered " << text;
    }
    // The discovery parser must refuse TCP messages too, though it is not in the list because its
    // members don't sit in a payload.
    EXPECT_FALSE(parse_discovery_request(text).has_value()) << text;
  }
}

TEST(InboundEnvelope, BrokenEnvelopesAreRejectedByEveryParser) {
  for (const TcpParser& parser : tcp_parsers()) {
    SCOPED_TRACE(parser.type);
    const std::string type = parser.type;
    std::string capitalised = type;
    // Works on ASCII and needs a lower-case first letter: "hello" becomes "Hello". The type name
    // must match in case as well as in spelling.
    capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
    const std::string payload = "{" + parser.members + "}";
    // In order: a type that is a number, wrongly capitalised or missing; a payload that is
    // missing, in brackets, a string, or spread over the top level; then a stray character at the
    // end, a lost opening brace, an enclosing array and no text at all.
    const std::vector<std::string> rejected = {
        R"({"type":5,"seq":1,"payload":)" + payload + "}",
        R"({"type":")" + capitalised + R"(","seq":1,"payload":)" + payload + "}",
        R"({"seq":1,"payload":)" + payload + "}",
        R"({"type":")" + type + R"(","seq":1})",
        R"({"type":")" + type + R"(","seq":1,"payload":[)" + parser.members + "]}",
        R"({"type":")" + type + R"(","seq":1,"payload":"x"})",
        R"({"type":")" + type + R"(",)" + parser.members + "}",
        message(type, parser.members) + "x",
        message(type, parser.members).substr(1),
        "[" + message(type, parser.members) + "]",
        "",
    };
    for (const std::string& text : rejected) {
      EXPECT_FALSE(parser.accepts(text)) << text;
      // Stronger than the check inside accepts, which would let parse_inbound return a record of
      // another type; here it must return nothing.
      EXPECT_FALSE(parse_inbound(text).has_value()) << text;
    }
    // JSON whitespace around the message is allowed, unlike the trailing "x" above. This also
    // proves that the members used in the broken texts are valid, so those texts fail for their
    // envelope.
    EXPECT_TRUE(parser.accepts(" \n\t" + message(type, parser.members) + "\r\n "));
  }
}

TEST(ParseHello, ReadsRequiredMembersAndSeq) {
  const auto hello = [](std::uint64_t seq, std::int32_t version, std::string client) {
    return HelloMessage{.seq = seq, .protocol_version = version, .client_version = client};
  };
  const std::string members = R"("client_version":"2.1","protocol_version":16)";
  // seq is read leniently: missing, negative or a string gives 0, 7.9 truncates to 7, and 1e300
  // saturates. An integer of 2^64 or more, however, fails the whole message. protocol_version must
  // be present and within the signed 64-bit range, and keeps its low 32 bits: 4294967312 is 2^32 +
  // 16 and reads 16. A string there reads 0, which the parser accepts but protocol_version_matches
  // refuses.
  check_rows<HelloMessage>(
      parse_hello,
      {
          {"complete", message("hello", members, "3"), hello(3, 16, "2.1")},
          {"no seq", R"({"type":"hello","payload":{)" + members + "}}", hello(0, 16, "2.1")},
          {"negative seq", message("hello", members, "-5"), hello(0, 16, "2.1")},
          {"fractional seq", message("hello", members, "7.9"), hello(7, 16, "2.1")},
          {"string seq", message("hello", members, R"("4")"), hello(0, 16, "2.1")},
          {"huge seq saturates", message("hello", members, "1e300"), hello(kMaxU64, 16, "2.1")},
          {"seq above the signed range", message("hello", members, "9223372036854775808"),
           hello(9223372036854775808u, 16, "2.1")},
          {"largest seq", message("hello", members, "18446744073709551615"),
           hello(kMaxU64, 16, "2.1")},
          {"seq beyond 64 bits fails the frame", message("hello", members, "18446744073709551616"),
           std::nullopt},
          {"seq inside the payload is ignored",
           R"({"type":"hello","payload":{"seq":9,)" + members + "}}", hello(0, 16, "2.1")},
          {"string version reads 0",
           message("hello", R"("client_version":"2.1","protocol_version":"16")"),
           hello(1, 0, "2.1")},
          {"version keeps its low 32 bits",
           message("hello", R"("client_version":"2.1","protocol_version":4294967312)"),
           hello(1, 16, "2.1")},
          {"huge floating version is malformed",
           message("hello", R"("client_version":"2.1","protocol_version":1e20)"), std::nullopt},
          {"version 2^64 - 1 is malformed",
           message("hello", R"("client_version":"2.1","protocol_version":18446744073709551615)"),
           std::nullopt},
          {"numeric client version reads empty",
           message("hello", R"("client_version":2,"protocol_version":16)"), hello(1, 16, "")},
          {"missing client_version", message("hello", R"("protocol_version":16)"), std::nullopt},
          {"missing protocol_version", message("hello", R"("client_version":"2.1")"), std::nullopt},
      });
}

TEST(ParseSessionMessages, KeepaliveTransportAndReconnect) {
  // A required member must be present, but its type is not enforced: a number as session_id gives
  // an empty string, while leaving it out rejects the message. Code that uses the record must
  // therefore cope with an empty session id.
  check_rows<KeepaliveMessage>(
      parse_keepalive,
      {
          {"complete", message("keepalive", R"("session_id":"session-1")", "8"),
           KeepaliveMessage{.seq = 8, .session_id = "session-1"}},
          {"numeric session id reads empty", message("keepalive", R"("session_id":12)"),
           KeepaliveMessage{.seq = 1, .session_id = ""}},
          {"missing session id", message("keepalive", ""), std::nullopt},
      });
  // The parser copies the action without checking it against known names, so "rewind" comes
  // through unchanged.
  check_rows<TransportActionMessage>(
      parse_transport_action,
      {
          {"complete", message("transport_action", R"("session_id":"s","action":"undo")", "4"),
           TransportActionMessage{.seq = 4, .session_id = "s", .action = "undo"}},
          {"unknown action is the queue's business",
           message("transport_action", R"("session_id":"s","action":"rewind")"),
           TransportActionMessage{.seq = 1, .session_id = "s", .action = "rewind"}},
          {"missing action", message("transport_action", R"("session_id":"s")"), std::nullopt},
          {"missing session", message("transport_action", R"("action":"stop")"), std::nullopt},
      });
  // Version 15 is deliberate: the parser hands over a version that protocol_version_matches
  // refuses, so the comparison has to happen after parsing.
  const std::string all =
      R"("client_version":"c","session_id":"s","reconnect_token":"t","protocol_version":15)";
  std::vector<Row<ReconnectMessage>> rows = {
      {"complete", message("reconnect", all, "2"),
       ReconnectMessage{.seq = 2,
                        .protocol_version = 15,
                        .client_version = "c",
                        .session_id = "s",
                        .reconnect_token = "t"}},
  };
  for (const char* key : {"client_version", "session_id", "reconnect_token", "protocol_version"}) {
    // Renaming one member leaves it missing.
    std::string members = all;
    // Overwrites the first letter of the key, turning "session_id" into "_ession_id". The first
    // match is the key itself, because no earlier key or value in the text contains it.
    members.replace(members.find(key), 1, "_");
    rows.push_back({key, message("reconnect", members), std::nullopt});
  }
  check_rows<ReconnectMessage>(parse_reconnect, rows);
}

TEST(ParseSnapshotMessages, AckRequestAndDetailSubscription) {
  // snapshot_id is stricter than seq at the top: 2^63 is refused, although seq accepts it. Below
  // zero or as a string it reads 0, so a record with id 0 doesn't prove that the sender wrote 0.
  check_rows<SnapshotAckMessage>(
      parse_snapshot_ack,
      {
          {"complete", message("snapshot_ack", R"("session_id":"s","snapshot_id":42)", "5"),
           SnapshotAckMessage{.seq = 5, .session_id = "s", .snapshot_id = 42}},
          {"string id reads 0", message("snapshot_ack", R"("session_id":"s","snapshot_id":"42")"),
           SnapshotAckMessage{.seq = 1, .session_id = "s", .snapshot_id = 0}},
          {"negative id reads 0", message("snapshot_ack", R"("session_id":"s","snapshot_id":-3)"),
           SnapshotAckMessage{.seq = 1, .session_id = "s", .snapshot_id = 0}},
          {"id 2^63 is malformed",
           message("snapshot_ack", R"("session_id":"s","snapshot_id":9223372036854775808)"),
           std::nullopt},
          {"missing id", message("snapshot_ack", R"("session_id":"s")"), std::nullopt},
          {"missing session", message("snapshot_ack", R"("snapshot_id":1)"), std::nullopt},
      });

  using Mode = SnapshotDetailMode;
  // The optional passes through unchanged, so a request without a detail differs from one naming a
  // mode. A subscription has no such empty state, and its detail is required.
  const auto request = [](std::optional<Mode> detail) {
    return RequestSnapshotMessage{.seq = 1, .session_id = "s", .detail = detail};
  };
  const auto subscription = [](Mode detail) {
    return DetailSubscriptionMessage{.seq = 1, .session_id = "s", .detail = detail};
  };
  std::vector<Row<RequestSnapshotMessage>> requests = {
      {"no detail", message("request_snapshot", R"("session_id":"s")"), request(std::nullopt)},
  };
  std::vector<Row<DetailSubscriptionMessage>> subscriptions = {
      {"no detail", message("detail_subscription", R"("session_id":"s")"), std::nullopt},
  };
  // The first of each pair is raw JSON, quotes included. Mode names match by exact case, so
  // "MIXER" fails. A null is not the same as a missing member: it makes a snapshot request
  // invalid, although leaving detail out is allowed.
  const std::vector<std::pair<std::string, std::optional<Mode>>> details = {
      {R"("mixer")", Mode::mixer}, {R"("sends")", Mode::sends}, {R"("fx")", Mode::fx},
      {R"("MIXER")", std::nullopt}, {R"("")", std::nullopt},    {"2", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [detail, mode] : details) {
    const std::string members = R"("session_id":"s","detail":)" + detail;
    // The row keeps this pointer, so the loop must bind to the strings in details by reference;
    // with copies it would dangle before check_rows reads it.
    requests.push_back({detail.c_str(), message("request_snapshot", members),
                        mode ? std::optional(request(mode)) : std::nullopt});
    subscriptions.push_back({detail.c_str(), message("detail_subscription", members),
                             mode ? std::optional(subscription(*mode)) : std::nullopt});
  }
  check_rows<RequestSnapshotMessage>(parse_request_snapshot, requests);
  check_rows<DetailSubscriptionMessage>(parse_detail_subscription, subscriptions);
}

TEST(ParseVuSubscription, TrackListRules) {
  const auto vu = [](std::vector<std::int32_t> tracks, bool master, bool selected) {
    return VuSubscriptionMessage{.seq = 1,
                                 .session_id = "s",
                                 .track_indices = std::move(tracks),
                                 .master = master,
                                 .selected = selected};
  };
  const auto text = [](std::string_view tail) {
    return message("vu_subscription", std::string(R"("session_id":"s",)") + std::string(tail));
  };
  std::string twenty_four = "[";
  std::vector<std::int32_t> zero_to_23;
  // Counting down writes the JSON list as 23 to 0 while inserting at the front builds 0 to 23, so
  // the 24-track row checks sorting as well as the limit.
  for (int i = 23; i >= 0; --i) {
    twenty_four += std::to_string(i) + (i > 0 ? "," : "]");
    zero_to_23.insert(zero_to_23.begin(), i);
  }
  // Drops the opening bracket and puts 100 in front. All 25 indices are distinct and in range, so
  // the count alone is what gets the list refused.
  const std::string twenty_five = "[100," + twenty_four.substr(1);

  // Elements are truncated toward zero before the range and duplicate checks: 127.5 becomes 127
  // and passes, -0.5 becomes 0, and 1 with 1.5 becomes 1 twice and is refused. The result is
  // sorted, up to 24 tracks from 0 to 127. Types are strict here, unlike in other messages: a
  // string or null element, or a number for master or selected, rejects the message instead of
  // reading as 0 or false. selected may be missing and is then false.
  check_rows<VuSubscriptionMessage>(
      parse_vu_subscription,
      {
          {"empty list", text(R"("track_indices":[],"master":false)"), vu({}, false, false)},
          {"sorted", text(R"("track_indices":[3,1,2],"master":true)"), vu({1, 2, 3}, true, false)},
          {"range ends", text(R"("track_indices":[127,0],"master":false)"),
           vu({0, 127}, false, false)},
          {"floating truncates", text(R"("track_indices":[2.9,127.5],"master":false)"),
           vu({2, 127}, false, false)},
          {"negative fraction truncates to 0", text(R"("track_indices":[-0.5],"master":false)"),
           vu({0}, false, false)},
          {"selected true", text(R"("track_indices":[5],"master":false,"selected":true)"),
           vu({5}, false, true)},
          {"24 tracks", text(R"("track_indices":)" + twenty_four + R"(,"master":false)"),
           vu(zero_to_23, false, false)},
          {"25 tracks", text(R"("track_indices":)" + twenty_five + R"(,"master":false)"),
           std::nullopt},
          {"duplicate", text(R"("track_indices":[1,1],"master":false)"), std::nullopt},
          {"duplicate after truncation", text(R"("track_indices":[1,1.5],"master":false)"),
           std::nullopt},
          {"above 127", text(R"("track_indices":[128],"master":false)"), std::nullopt},
          {"negative", text(R"("track_indices":[-1],"master":false)"), std::nullopt},
          {"huge", text(R"("track_indices":[1e300],"master":false)"), std::nullopt},
          {"huge negative", text(R"("track_indices":[-1e300],"master":false)"), std::nullopt},
          {"string element", text(R"("track_indices":["1"],"master":false)"), std::nullopt},
          {"null element", text(R"("track_indices":[null],"master":false)"), std::nullopt},
          {"nested array", text(R"("track_indices":[[1]],"master":false)"), std::nullopt},
          {"object list", text(R"("track_indices":{"0":1},"master":false)"), std::nullopt},
          {"numeric master", text(R"("track_indices":[],"master":1)"), std::nullopt},
          {"numeric selected", text(R"("track_indices":[],"master":true,"selected":1)"),
           std::nullopt},
          {"missing master", text(R"("track_indices":[])"), std::nullopt},
          {"missing list", text(R"("master":true)"), std::nullopt},
          {"missing session",
           message("vu_subscription", R"("track_indices":[],"master":true)"), std::nullopt},
      });
}

TEST(ParseDownloadX32Binary, NeedsSessionOrUpdateToken) {
  const auto download = [](std::string session, std::string token) {
    return DownloadX32BinaryMessage{.seq = 1, .session_id = session, .update_token = token};
  };
  // Presence decides, not content: at least one of session_id and update_token must be there, and
  // a null token counts. The record can then hold two empty strings, so a caller can't take a
  // parsed message as proof of a usable identifier.
  check_rows<DownloadX32BinaryMessage>(
      parse_download_x32_binary,
      {
          {"token only", message("download_x32_binary", R"("update_token":"update-1")"),
           download("", "update-1")},
          {"session only", message("download_x32_binary", R"("session_id":"session-2")"),
           download("session-2", "")},
          {"both", message("download_x32_binary", R"("session_id":"a","update_token":"b")"),
           download("a", "b")},
          {"non-string token is present but empty",
           message("download_x32_binary", R"("update_token":null)"), download("", "")},
          {"neither", message("download_x32_binary", R"("token":"x")"), std::nullopt},
      });
}

TEST(ParseChannelControl, RequiredOptionalAndIllTypedMembers) {
  const std::string required = R"("session_id":"s","track_index":3,"control":"gain","value":200)";
  // Starts from a default-constructed record and lets adjust change single fields, so each row
  // also checks that the untouched optional members keep their defaults.
  const auto control = [](auto&& adjust) {
    ChannelControlMessage expected;
    expected.seq = 1;
    expected.session_id = "s";
    expected.track_index = 3;
    expected.control = "gain";
    expected.value = 200;
    adjust(expected);
    return std::optional(expected);
  };
  const auto with = [&](std::string_view extra) {
    return message("channel_control", required + "," + std::string(extra));
  };
  // The index comes last so that the raw JSON under test can simply be appended; the other members
  // match those that control expects.
  const auto track = [](std::string_view index) {
    return message("channel_control", R"("session_id":"s","control":"gain","value":200,)"
                                      R"("track_index":)" +
                                          std::string(index));
  };
  const auto value = [](std::string_view v) {
    return message("channel_control",
                   R"("session_id":"s","track_index":3,"control":"gain","value":)" +
                       std::string(v));
  };

  // Integers within the signed 64-bit range keep their low 32 bits: 4294967298 is 2^32 + 2 and
  // gives track 2, 4294967496 gives value 200, and -2^63 gives 0. The master track, -1, is
  // therefore written as 4294967295, while a literal -1 reads as track 0. value does keep its
  // sign, as -2.9 gives -2. An optional member that is present but ill-typed reads 0 or false, not
  // its default: a string send_index gives 0, and a string ack gives false although the default is
  // true.
  check_rows<ChannelControlMessage>(
      parse_channel_control,
      {
          {"required only keeps the defaults", message("channel_control", required),
           control([](auto&) {})},
          {"every optional member",
           with(R"("ack":false,"send_index":1,"fx_index":2,"fx_param_index":3,"is_db":true,)"
                R"("eq_band_type":4,"eq_band_index":5,"eq_param_type":6,"eq_enabled":0,)"
                R"("eq_ui_type":7)"),
           control([](ChannelControlMessage& m) {
             // The indices and eq members all get different numbers, so a parser that stored one
             // member in another's field would fail. ack and is_db are set against their defaults
             // for the same reason.
             m.ack = false;
             m.send_index = 1;
             m.fx_index = 2;
             m.fx_param_index = 3;
             m.is_db = true;
             m.eq_band_type = 4;
             m.eq_band_index = 5;
             m.eq_param_type = 6;
             m.eq_enabled = 0;
             m.eq_ui_type = 7;
           })},
          {"4294967295 is the master track", track("4294967295"),
           control([](auto& m) { m.track_index = -1; })},
          {"negative track reads 0", track("-1"), control([](auto& m) { m.track_index = 0; })},
          {"string track reads 0", track(R"("3")"), control([](auto& m) { m.track_index = 0; })},
          {"track keeps its low 32 bits", track("4294967298"),
           control([](auto& m) { m.track_index = 2; })},
          {"fractional value truncates", value("2.9"), control([](auto& m) { m.value = 2; })},
          {"negative fractional value truncates", value("-2.9"),
           control([](auto& m) { m.value = -2; })},
          {"value keeps its low 32 bits", value("4294967496"),
           control([](auto& m) { m.value = 200; })},
          // Beyond the signed 64-bit range only "seq" reads; saturating such a number and keeping
          // its low 32 bits would make it -1: the master track, or a valid pan.
          {"track index 2^64 - 1 is malformed, not the master", track("18446744073709551615"),
           std::nullopt},
          {"track index 2^63 is malformed", track("9223372036854775808"), std::nullopt},
          {"value 2^63 is malformed, not the pan -1", value("9223372036854775808"), std::nullopt},
          {"huge floating value is malformed", value("1e20"), std::nullopt},
          {"huge negative floating value is malformed", value("-1e20"), std::nullopt},
          {"largest signed value keeps its low 32 bits", value("-9223372036854775808"),
           control([](auto& m) { m.value = 0; })},
          {"optional index 2^64 - 1 is malformed", with(R"("send_index":18446744073709551615)"),
           std::nullopt},
          {"optional eq member 2^63 is malformed", with(R"("eq_band_index":9223372036854775808)"),
           std::nullopt},
          {"non-boolean ack reads false", with(R"("ack":"no")"),
           control([](auto& m) { m.ack = false; })},
          {"ack true", with(R"("ack":true)"), control([](auto&) {})},
          {"ill-typed send index reads 0, not -1", with(R"("send_index":"2")"),
           control([](auto& m) { m.send_index = 0; })},
          {"ill-typed eq member reads 0", with(R"("eq_ui_type":null)"),
           control([](auto& m) { m.eq_ui_type = 0; })},
          {"numeric is_db reads false", with(R"("is_db":1)"), control([](auto&) {})},
          {"any control name", message("channel_control", R"("session_id":"s","track_index":3,)"
                                                          R"("control":"warp","value":200)"),
           control([](auto& m) { m.control = "warp"; })},
          {"missing value",
           message("channel_control", R"("session_id":"s","track_index":3,"control":"gain")"),
           std::nullopt},
          {"missing control",
           message("channel_control", R"("session_id":"s","track_index":3,"value":1)"),
           std::nullopt},
          {"missing track",
           message("channel_control", R"("session_id":"s","control":"gain","value":1)"),
           std::nullopt},
          {"missing session",
           message("channel_control", R"("track_index":3,"control":"gain","value":1)"),
           std::nullopt},
      });
}

// The console's texts are echoed in replies: bytes that are no UTF-8 and lone surrogate escapes
// are read as U+FFFD, so an echo never makes a reply ill-formed.
TEST(ParseChannelControl, TextsThatAreNoUtf8AreMended) {
  // The UTF-8 encoding of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::optional<ChannelControlMessage> control = parse_channel_control(
      message("channel_control", "\"session_id\":\"s\xFF\",\"track_index\":0,"
                                 "\"control\":\"mute\\udc00\",\"value\":1"));
  ASSERT_TRUE(control);
  EXPECT_EQ(control->session_id, "s" + fffd);
  // The lone surrogate turns into three replacement characters, one for each byte it would take if
  // encoded like UTF-8 (ED B0 80), whereas the single bad byte in session_id turns into one.
  EXPECT_EQ(control->control, "mute" + fffd + fffd + fffd);
  // Builds a refusal from the mended record, to follow the text all the way into a reply: the raw
  // byte must be gone and the mended control name must be in it.
  const std::string ack = make_channel_control_ack(*control, false, "invalid_control", 0);
  EXPECT_EQ(ack.find("\xFF"), std::string::npos);
  EXPECT_NE(ack.find("mute" + fffd), std::string::npos);
}

TEST(ParseDiscoveryRequest, MembersStandAtTheTopLevel) {
  // request_id covers the unsigned range like seq, so 2^64 - 1 is kept and 2^64 fails the text,
  // but unlike seq it must be present. protocol_version follows the signed rule and is refused at
  // 2^64 - 1. Version 15 still parses, which leaves the comparison to the caller. Members inside a
  // payload count as missing.
  check_rows<DiscoveryRequest>(
      parse_discovery_request,
      {
          {"complete", R"({"type":"discover","request_id":77,"protocol_version":15})",
           DiscoveryRequest{.request_id = 77, .protocol_version = 15}},
          {"string request id reads 0",
           R"({"type":"discover","request_id":"77","protocol_version":16})",
           DiscoveryRequest{.request_id = 0, .protocol_version = 16}},
          {"large request id",
           R"({"type":"discover","request_id":9223372036854775807,)"
           R"("protocol_version":16})",
           DiscoveryRequest{.request_id = 9223372036854775807u, .protocol_version = 16}},
          {"largest request id",
           R"({"type":"discover","request_id":18446744073709551615,)"
           R"("protocol_version":16})",
           DiscoveryRequest{.request_id = kMaxU64, .protocol_version = 16}},
          {"version 2^64 - 1 is malformed",
           R"({"type":"discover","request_id":1,"protocol_version":18446744073709551615})",
           std::nullopt},
          {"request id beyond 64 bits",
           R"({"type":"discover","request_id":18446744073709551616,"protocol_version":16})",
           std::nullopt},
          {"inside a payload",
           R"({"type":"discover","payload":{"request_id":77,"protocol_version":16}})",
           std::nullopt},
          {"missing request id", R"({"type":"discover","protocol_version":16})", std::nullopt},
          {"missing version", R"({"type":"discover","request_id":1})", std::nullopt},
          {"wrong type", R"({"type":"Discover","request_id":1,"protocol_version":16})",
           std::nullopt},
          {"not JSON", "discover", std::nullopt},
      });
}

}  // namespace
}  // namespace tallywick
