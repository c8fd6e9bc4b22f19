// The console-side client library: its messages as the server parses them, its frame reader,
// its snapshot view, and whole conversations with an in-process server on loopback.

#include "console_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "base64_decode.h"
#include "client_messages.h"
#include "client_socket.h"
#include "console_keys.h"
#include "discovery_client.h"
#include "json/base64.h"
#include "model/mixer_state.h"
#include "net/framed_io.h"
#include "net/socket_platform.h"
#include "protocol/mixer_snapshot_message.h"
#include "strip_table.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/stream_pair.h"
#include "vu_levels.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// --- The client's messages, read back by the server's own parsers ---

TEST(ClientMessagesTest, SessionMessagesReadBackAsSent) {
  // The text is judged by the server's parser instead of by its spelling, so a key that the two
  // sides name differently shows up as an empty result.
  const auto hello = parse_hello(encode_request(HelloMessage{3, 16, "console 2.1"}));
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->seq, 3u);
  EXPECT_EQ(hello->protocol_version, 16);
  EXPECT_EQ(hello->client_version, "console 2.1");

  const auto reconnect =
      parse_reconnect(encode_request(ReconnectMessage{4, 16, "c", "session-7", "reconnect-7"}));
  ASSERT_TRUE(reconnect);
  EXPECT_EQ(reconnect->session_id, "session-7");
  EXPECT_EQ(reconnect->reconnect_token, "reconnect-7");

  const auto ack = parse_snapshot_ack(encode_request(SnapshotAckMessage{5, "s", 42}));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->snapshot_id, 42u);

  const auto keepalive = parse_keepalive(encode_request(KeepaliveMessage{6, "s"}));
  ASSERT_TRUE(keepalive);
  EXPECT_EQ(keepalive->session_id, "s");

  // Both messages carry the same enum, so each level is sent through both: a level missing from
  // either side's name table would fail here.
  for (const auto detail : {SnapshotDetailMode::mixer, SnapshotDetailMode::sends,
                            SnapshotDetailMode::fx}) {
    const auto request = parse_request_snapshot(encode_request(RequestSnapshotMessage{1, "s", detail}));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->detail, detail);
    const auto subscription =
        parse_detail_subscription(encode_request(DetailSubscriptionMessage{1, "s", detail}));
    ASSERT_TRUE(subscription);
    EXPECT_EQ(subscription->detail, detail);
  }
  // An unset detail must come back unset. If it turned into `mixer`, a plain request would lower
  // the answer's detail instead of using the connection's current subscription.
  const auto current_detail =
      parse_request_snapshot(encode_request(RequestSnapshotMessage{1, "s", std::nullopt}));
  ASSERT_TRUE(current_detail);
  EXPECT_FALSE(current_detail->detail.has_value());

  // The indices are given ascending and without duplicates, the form the record requires, so the
  // list can be compared as it was sent.
  const auto vu = parse_vu_subscription(encode_request(VuSubscriptionMessage{1, "s", {2, 9}, true, true}));
  ASSERT_TRUE(vu);
  EXPECT_EQ(vu->track_indices, (std::vector<std::int32_t>{2, 9}));
  EXPECT_TRUE(vu->master);
  EXPECT_TRUE(vu->selected);

  // 15 is not the server's own version, and the parser must accept it all the same: the comparison
  // belongs to the reply, which can only report a mismatch if the request was read.
  const auto discovery = parse_discovery_request(encode_request(DiscoveryRequest{99, 15}));
  ASSERT_TRUE(discovery);
  EXPECT_EQ(discovery->request_id, 99u);
  EXPECT_EQ(discovery->protocol_version, 15);
}

TEST(ClientMessagesTest, DownloadCarriesWhicheverCredentialItHas) {
  struct Row {
    std::string session_id, update_token;
    bool parses;
  };
  // Either credential is enough and both together are allowed; only the row with neither is
  // refused. The presence check comes first in the loop, because that last row leaves no record to
  // compare.
  for (const Row& row : {Row{"session-1", "", true}, Row{"", "update-1", true},
                         Row{"session-1", "update-1", true}, Row{"", "", false}}) {
    const std::string text =
        encode_request(DownloadX32BinaryMessage{1, row.session_id, row.update_token});
    const auto parsed = parse_download_x32_binary(text);
    ASSERT_EQ(parsed.has_value(), row.parses) << text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->session_id, row.session_id);
    EXPECT_EQ(parsed->update_token, row.update_token);
  }
}

TEST(ClientMessagesTest, ChannelControlKeepsEveryFieldAndTheMasterIndex) {
  ChannelControlMessage gain;
  gain.seq = 8;
  gain.session_id = "session-1";
  gain.track_index = -1;  // the master travels as 4294967295
  gain.control = "gain";
  gain.value = 200;
  const std::string plain = encode_request(gain);
  // The raw text is checked here because the round trip below cannot show how the index travelled:
  // it would also succeed if both sides wrote and read -1.
  EXPECT_THAT(plain, HasSubstr("\"track_index\":4294967295"));
  EXPECT_THAT(plain, testing::Not(HasSubstr("send_index"))) << "defaults stay off the wire";
  const auto parsed_gain = parse_channel_control(plain);
  ASSERT_TRUE(parsed_gain);
  EXPECT_EQ(parsed_gain->track_index, -1);
  EXPECT_EQ(parsed_gain->value, 200);
  EXPECT_TRUE(parsed_gain->ack);

  // Fields next to each other get different values, so two swapped keys would be noticed, and
  // `ack` is set to the opposite of its default. The message has neither a seq nor a session id
  // set and must still parse.
  ChannelControlMessage band;
  band.track_index = 3;
  band.control = "reaeq_param";
  band.value = -7;
  band.ack = false;
  band.send_index = 1;
  band.fx_index = 2;
  band.fx_param_index = 4;
  band.is_db = true;
  band.eq_band_type = 0;
  band.eq_band_index = 5;
  band.eq_param_type = 2;
  band.eq_enabled = 1;
  band.eq_ui_type = 6;
  const auto parsed = parse_channel_control(encode_request(band));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->track_index, 3);
  EXPECT_EQ(parsed->value, -7);
  EXPECT_FALSE(parsed->ack);
  EXPECT_EQ(parsed->send_index, 1);
  EXPECT_EQ(parsed->fx_index, 2);
  EXPECT_EQ(parsed->fx_param_index, 4);
  EXPECT_TRUE(parsed->is_db);
  EXPECT_EQ(parsed->eq_band_type, 0) << "0 differs from the default -1 and must be sent";
  EXPECT_EQ(parsed->eq_band_index, 5);
  EXPECT_EQ(parsed->eq_param_type, 2);
  EXPECT_EQ(parsed->eq_enabled, 1);
  EXPECT_EQ(parsed->eq_ui_type, 6);
}

// --- Base64 decoding ---

TEST(Base64DecodeTest, InvertsTheServersEncoder) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  // The lengths run 0, 37, 74, 111 and on to 222. Their remainders by 3 go 0, 1, 2 and round
  // again, so texts with no, two and one "=" all occur.
  for (std::size_t length = 0; length <= all_bytes.size(); length += 37) {
    const std::string bytes = all_bytes.substr(0, length);
    const std::string text = encode_base64(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    // The decoder returns an optional, so a refused text fails this comparison too. At length 0 it
    // must return an empty string that is present, not an empty optional.
    EXPECT_EQ(decode_base64(text), bytes) << length;
  }
  EXPECT_EQ(decode_base64("Zm9vYmE="), "fooba");
  EXPECT_EQ(decode_base64("+/8="), "\xFB\xFF");
}

TEST(Base64DecodeTest, RejectsTextThatIsNotPaddedBase64) {
  // The rows break different rules: a length that is no multiple of four, data after a "=",
  // padding before the last group, a lone symbol whose 6 bits cannot fill a byte, a space, and "-"
  // from the URL alphabet. The last row has bytes above 127, which are negative where char is
  // signed.
  for (const char* text : {"Zm9", "Zm9v=", "Zg=a", "Z===", "Zm9v Zg==", "Zm=v", "Zg==Zg==",
                           "Zm9-", "\xC3\xA9Zm9"}) {
    EXPECT_FALSE(decode_base64(text).has_value()) << text;
  }
}

// --- Frame reader ---

class FrameReaderTest : public testing::Test {
 protected:
  // EXPECT is used because the fatal ASSERT macros return from the function and cannot be used in
  // a constructor.
  FrameReaderTest() { EXPECT_TRUE(test::open_stream_pair(ends)); }
  // Closes whatever is still open. A test that closes an end itself must set it to kInvalidSocket,
  // or the same descriptor would be closed twice, by then perhaps belonging to another socket.
  ~FrameReaderTest() override {
    for (const int end : ends) {
      if (socket_is_valid(end)) close_socket(end);
    }
  }
  // Tests write into ends[1] and the reader takes from ends[0]. A failed send marks the test as
  // failed but returns from this helper alone.
  void write_bytes(std::string_view bytes) {
    ASSERT_TRUE(send_all(ends[1], bytes.data(), bytes.size()));
  }
  // The reader takes a point in time, not a duration, so the deadline is computed afresh for each
  // call.
  FrameReader::Result read(std::chrono::milliseconds timeout = 200ms) {
    return reader.read(ends[0], ClientClock::now() + timeout);
  }

  int ends[2] = {-1, -1};
  // The cap of 16 body bytes is small so that an oversize frame stays short; the bodies the tests
  // expect to receive must fit in it.
  FrameReader reader{16};
};

TEST_F(FrameReaderTest, KeepsAPartialFrameAcrossATimeout) {
  const std::string frames = frame_json("{\"a\":1}") + frame_json("[2]");
  // The first frame is 4 + 7 bytes, so this sends its header and two bytes of its body. If the
  // timeout lost them, the next read would take body characters for a length.
  write_bytes(frames.substr(0, 6));
  EXPECT_EQ(read(50ms).status, FrameReader::Status::timeout);
  // The rest of the first frame and the whole second one arrive together. The first read must hand
  // out one frame and keep the other for the second read.
  write_bytes(frames.substr(6));
  const auto first = read();
  ASSERT_EQ(first.status, FrameReader::Status::frame);
  EXPECT_EQ(first.body, "{\"a\":1}");
  const auto second = read();
  ASSERT_EQ(second.status, FrameReader::Status::frame);
  EXPECT_EQ(second.body, "[2]");
}

TEST_F(FrameReaderTest, RefusesZeroAndOversizeLengths) {
  write_bytes(std::string("\0\0\0\0", 4));
  EXPECT_EQ(read().status, FrameReader::Status::bad_length);
  // Separates the two cases: the next header is judged from a fresh start and not after the
  // refused one.
  reader.clear();
  // The 17 body bytes are really sent, so the refusal comes from the length and not from a body
  // that is incomplete.
  write_bytes(std::string("\0\0\0\x11", 4) + std::string(17, 'x'));
  EXPECT_EQ(read().status, FrameReader::Status::bad_length) << "17 bytes with a cap of 16";
}

TEST_F(FrameReaderTest, DeliversWholeFramesBeforeReportingTheClose) {
  // One complete frame is followed by half a header. The frame must still be delivered after the
  // peer has closed, and the two left-over bytes must end in `closed`, not in a timeout or a
  // frame.
  write_bytes(frame_json("[1]") + std::string("\0\0", 2));
  close_socket(ends[1]);
  // Tells the destructor that this end is already closed.
  ends[1] = kInvalidSocket;
  EXPECT_EQ(read().body, "[1]");
  EXPECT_EQ(read().status, FrameReader::Status::closed);
}

// --- Snapshot view and its text ---

TEST(SnapshotViewTest, ReadsTheServersSnapshotMessage) {
  // The revision 17 and the snapshot id 9 given below differ, so a view that mixed them up would
  // fail. What the test does not set, such as the name "Base Drum" and the selected first strip,
  // comes from the initial snapshot.
  MixerSnapshot snapshot = make_initial_mixer_snapshot("session-4", 17);
  snapshot.project_generation = 3;
  snapshot.transport.playing = true;
  snapshot.master_volume_half_steps = 228;
  snapshot.master_muted = true;
  ChannelSlot& first = snapshot.sections[0].channels[0];
  first.volume_half_steps = 231;
  first.pan_percent = -30;
  first.muted = true;
  first.sends.push_back(SendState{});
  first.sends.back().name = "Reverb";

  // The `sends` level is needed for the "Reverb" send to reach the text, as the detail decides
  // which channels carry their sends.
  const auto message = JsonValue::parse(
      make_mixer_snapshot(snapshot, "requested_snapshot", SnapshotDetailMode::sends, 9));
  ASSERT_TRUE(message);
  const auto view = read_snapshot_view(*message);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->type, "requested_snapshot");
  EXPECT_EQ(view->snapshot_id, 9u);
  EXPECT_EQ(view->session_id, "session-4");
  EXPECT_EQ(view->revision, 17u);
  EXPECT_EQ(view->project_generation, 3u);
  EXPECT_EQ(view->detail, "sends");
  // The snapshot holds its channels in sections while the view has one flat list: the first
  // channel of the first section is strips[0], and strips[23] is track number 24.
  ASSERT_EQ(view->strips.size(), 24u);
  EXPECT_EQ(view->strips[0].name, "Base Drum");
  EXPECT_EQ(view->strips[0].volume_half_steps, 231);
  EXPECT_EQ(view->strips[0].pan_percent, -30);
  EXPECT_TRUE(view->strips[0].muted);
  EXPECT_TRUE(view->strips[0].selected);
  ASSERT_EQ(view->strips[0].sends.size(), 1u);
  EXPECT_EQ(view->strips[0].sends[0].name, "Reverb");
  EXPECT_EQ(view->strips[23].track_number, 24);
  EXPECT_TRUE(view->transport.playing);
  EXPECT_EQ(view->master.volume_half_steps, 228);
  EXPECT_TRUE(view->master.muted);

  EXPECT_FALSE(read_snapshot_view(*JsonValue::parse("{\"type\":\"hello_ack\"}")));
}

TEST(SnapshotViewTest, FaderScaleReadsInDecibels) {
  struct Row {
    std::int32_t half_steps;
    const char* text;
  };
  // The text is (half steps - 240) / 2 in dB: 231 gives -4.5 and 1 gives -119.5. By that rule 0
  // would read -120.0, but it is the bottom of the fader and reads "-inf", as do values below it.
  for (const Row& row : {Row{240, "+0.0"}, Row{260, "+10.0"}, Row{231, "-4.5"}, Row{1, "-119.5"},
                         Row{0, "-inf"}, Row{-5, "-inf"}}) {
    EXPECT_EQ(format_half_steps_db(row.half_steps), row.text) << row.half_steps;
  }
  EXPECT_EQ(format_pan(0), "C");
  EXPECT_EQ(format_pan(-30), "L30");
  EXPECT_EQ(format_pan(100), "R100");
}

TEST(SnapshotViewTest, TableNeverPassesControlBytesToTheTerminal) {
  SnapshotView view;
  StripView strip;
  // The name carries the sequence that clears a terminal's screen and then a bell character, as a
  // track name taken from a project might.
  strip.assigned = true;
  strip.name = "Kick\x1b[2J\x07";
  view.strips.push_back(strip);
  for (const std::string& line : render_strip_table(view)) {
    for (const char c : line) {
      // Without the cast, bytes of UTF-8 text above 127 would be negative where char is signed and
      // would count as control bytes.
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
    }
  }
}

// --- Keys of the live view ---

TEST(ConsoleKeysTest, DecodesArrowKeysSplitAcrossReads) {
  KeyDecoder decoder;
  // The chunk ends inside an escape sequence. The decoder must give out "m" at once and hold the
  // rest, which the "A" of the next chunk completes to an up arrow, so the order of these calls
  // matters.
  EXPECT_EQ(decoder.feed("m\x1b["), (std::vector<Key>{{KeyCode::character, 'm'}}));
  EXPECT_EQ(decoder.feed("Aq"), (std::vector<Key>{{KeyCode::up, 0}, {KeyCode::character, 'q'}}));
  // Terminals send arrows as ESC [ or ESC O depending on their mode, so the left arrow is tried in
  // its second form.
  EXPECT_EQ(decoder.feed("\x1bOD\x1b[6~"),
            (std::vector<Key>{{KeyCode::left, 0}, {KeyCode::page_down, 0}}));
  // Sequences the view does not use (F5, a mouse report prefix) are dropped whole.
  EXPECT_EQ(decoder.feed("\x1b[15~\x1b[Zs"), (std::vector<Key>{{KeyCode::character, 's'}}));
}

TEST(ConsoleKeysTest, BindsKeysToCommands) {
  struct Row {
    Key key;
    WatchCommand command;
    std::int32_t position;
    std::int32_t step;
    std::string_view action;
  };
  const std::vector<Row> rows{
      {{KeyCode::character, 'q'}, WatchCommand::quit, 0, 0, ""},
      {{KeyCode::left, 0}, WatchCommand::select_previous, 0, 0, ""},
      {{KeyCode::right, 0}, WatchCommand::select_next, 0, 0, ""},
      {{KeyCode::character, '0'}, WatchCommand::select_position, 0, 0, ""},
      {{KeyCode::character, '7'}, WatchCommand::select_position, 7, 0, ""},
      {{KeyCode::up, 0}, WatchCommand::fader_up, 0, 2, ""},
      {{KeyCode::page_down, 0}, WatchCommand::fader_down, 0, 12, ""},
      {{KeyCode::character, 'm'}, WatchCommand::toggle_mute, 0, 0, ""},
      {{KeyCode::character, 's'}, WatchCommand::toggle_solo, 0, 0, ""},
      {{KeyCode::character, ' '}, WatchCommand::transport, 0, 0, "play_pause"},
      {{KeyCode::character, '.'}, WatchCommand::transport, 0, 0, "stop"},
      {{KeyCode::character, '['}, WatchCommand::transport, 0, 0, "previous_marker"},
      {{KeyCode::character, ']'}, WatchCommand::transport, 0, 0, "next_marker"},
      {{KeyCode::character, 'u'}, WatchCommand::transport, 0, 0, "undo"},
      {{KeyCode::character, 'x'}, WatchCommand::none, 0, 0, ""},
  };
  // All four parts are compared, so a binding must leave the parts it does not use at 0 or empty.
  // Position 0 is also a real choice, made by the "0" key; only the command tells the two apart.
  for (const Row& row : rows) {
    const WatchBinding binding = watch_binding(row.key);
    EXPECT_EQ(binding.command, row.command) << row.key.character;
    EXPECT_EQ(binding.position, row.position) << row.key.character;
    EXPECT_EQ(binding.step, row.step) << row.key.character;
    EXPECT_EQ(binding.action, row.action) << row.key.character;
  }
}

// --- Conversations with an in-process server ---

class ConsoleClientServerTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be asked for
    // here, before the main thread is started on a fixture that is not complete.
    if (HasFatalFailure()) return;
    start_main_thread();
  }

  // True means that a reply to the hello came, not that it was a welcome: with version 15 this
  // still succeeds while the client is not in a session.
  bool join(ConsoleClient& client, std::int32_t protocol_version = 16) {
    return client.connect("127.0.0.1", port(), 2000ms) &&
           client.hello("console test", protocol_version, 2000ms).has_value();
  }

  // Receives until the newest snapshot satisfies `condition`.
  template <typename Condition>
  bool receive_until(ConsoleClient& client, Condition condition) {
    // Waits at most about 3 seconds, in steps of 50 ms, and gives up early when the connection
    // closes. Only the latest snapshot is looked at, so a condition should describe a state that
    // lasts and not one that the next snapshot may replace.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline && client.is_open()) {
      client.receive(50ms);
      if (client.latest_snapshot() && condition(*client.latest_snapshot())) return true;
    }
    return false;
  }
};

TEST_F(ConsoleClientServerTest, DiscoversTheServer) {
  const auto reply =
      discover_server("127.0.0.1", server->bound_udp_port(), 1234, 16, 2000ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->name, "TALLYWICK");
  EXPECT_EQ(reply->server_version, "0.10.3");
  EXPECT_TRUE(reply->compatible);
  EXPECT_EQ(reply->tcp_port, port());
  // No console has said hello yet, so there is no session to name.
  EXPECT_EQ(reply->session_id, "none");
  EXPECT_FALSE(reply->update.available);
  EXPECT_EQ(reply->server_address, "127.0.0.1");
}

TEST_F(ConsoleClientServerTest, AcknowledgedSnapshotsFollowEveryChange) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  EXPECT_EQ(client.session_id(), "session-1");
  EXPECT_EQ(client.reconnect_token(), "reconnect-1");
  EXPECT_EQ(client.keepalive_interval(), 1000ms);
  ASSERT_TRUE(receive_until(client, [](const SnapshotView& view) {
    return !view.strips.empty() && view.strips[0].name == "Kick In";
  }));

  // Each change needs the previous snapshot acknowledged before the server sends the next.
  for (const double db : {-10.0, -20.0, -30.0}) {
    on_main_thread([&] { host->project().track(0)->volume = std::pow(10.0, db / 20.0); });
    // The fader scale has two steps per dB with 240 at 0 dB, so the three volumes are awaited as
    // 220, 200 and 180.
    const std::int32_t half_steps = 240 + static_cast<std::int32_t>(2 * db);
    EXPECT_TRUE(receive_until(client, [&](const SnapshotView& view) {
      return view.strips[0].volume_half_steps == half_steps;
    })) << db;
  }
  // One snapshot for the initial state and one for each of the three changes; there may be more.
  EXPECT_GE(client.snapshots_received(), 4u);
  EXPECT_TRUE(client.is_open());
}

TEST_F(ConsoleClientServerTest, ChannelControlIsAcknowledgedAndReachesTheHost) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  ChannelControlMessage control;
  control.track_index = 1;
  control.control = "gain";
  control.value = 200;
  // The returned number identifies the command: it is 0 when nothing was sent, and the
  // acknowledgement must carry the same one.
  const std::uint64_t seq = client.send_channel_control(control);
  ASSERT_NE(seq, 0u);
  const auto ack = client.receive_type("channel_control_ack", 2000ms);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->seq, seq);
  EXPECT_TRUE(ack->field("accepted").as_bool(false)) << ack->text;
  // The acknowledgement only says that the command was accepted. The value coming back in a
  // snapshot shows that it reached the host's project.
  EXPECT_TRUE(receive_until(client, [](const SnapshotView& view) {
    return view.strips.size() > 1 && view.strips[1].volume_half_steps == 200;
  }));
}

TEST_F(ConsoleClientServerTest, MetersArriveForTheSubscribedTracks) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  on_main_thread([&] {
    // Pinned peaks instead of the demo project's signals.
    host->project().track(0)->signal = sim::MeterSignal{};
    // The left side peaks at about 0.178, which is -15 dB, and the right side is silent; 3
    // segments are expected. The other track is at full scale on both sides and should light 6.
    host->project().track(0)->peak = {std::pow(10.0, -15.0 / 20.0), 0.0};
    host->project().track(1)->signal = sim::MeterSignal{};
    host->project().track(1)->peak = {1.0, 1.0};
  });
  ASSERT_TRUE(client.subscribe_vu({0, 1}, true, false));
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  // Meter states are kept apart from snapshots, so receive_until cannot be used here. The loop
  // goes on until an update lists both tracks, since an earlier one may not.
  while (std::chrono::steady_clock::now() < deadline && client.is_open() &&
         !(client.latest_vu() && client.latest_vu()->channels.size() == 2)) {
    client.receive(50ms);
  }
  ASSERT_TRUE(client.latest_vu());
  const VuView& vu = *client.latest_vu();
  ASSERT_EQ(vu.channels.size(), 2u);
  EXPECT_EQ(meters::decode_channel_mask(*vu.channel_mask(0)).segments, 3);
  EXPECT_EQ(meters::decode_channel_mask(*vu.channel_mask(1)).segments, 6);
  EXPECT_TRUE(vu.master);
  // The message carries 4294967295 for no selected track, and the client must turn it back into
  // -1.
  EXPECT_EQ(vu.selected_track_index, -1);
}

TEST_F(ConsoleClientServerTest, KeepaliveTimerHoldsTheSessionPastTheIdleLimit) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  ConsoleClient::Options silent;
  silent.send_keepalives = false;
  ConsoleClient quiet(silent);
  ASSERT_TRUE(quiet.connect("127.0.0.1", port(), 2000ms));

  // 3.2 s without a change in the host: only keepalives (and acks) keep `client` alive; the
  // other connection says nothing and is dropped after the 750 ms handshake limit.
  const auto until = std::chrono::steady_clock::now() + 3200ms;
  // One loop serves both clients, because each acts only while it is being received from: `client`
  // sends its due keepalives there, and `quiet` notices there that its connection was closed.
  while (std::chrono::steady_clock::now() < until) {
    client.receive(100ms);
    quiet.receive(1ms);
  }
  EXPECT_TRUE(client.is_open());
  // With an interval of 1000 ms, 3.2 seconds have room for three keepalives.
  EXPECT_GE(client.keepalives_sent(), 3u);
  EXPECT_FALSE(quiet.is_open());
  EXPECT_TRUE(server->session_snapshot().connected);
  ASSERT_TRUE(client.send_keepalive());
  const auto ack = client.receive_type("keepalive_ack", 2000ms);
  ASSERT_TRUE(ack);
  EXPECT_TRUE(ack->field("accepted").as_bool(false));
}

TEST_F(ConsoleClientServerTest, ResumesTheSessionOnANewConnection) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  // Copied out first, as the client is closed and connected again before they are used.
  const std::string session = client.session_id();
  const std::string token = client.reconnect_token();
  client.close();
  // The server learns of the close on its own time. Without this wait the reconnect could arrive
  // while the old connection still counts as live.
  ASSERT_TRUE(test::wait_until([&] { return !server->session_snapshot().connected; }, 2000ms));

  ASSERT_TRUE(client.connect("127.0.0.1", port(), 2000ms));
  // A new TCP connection alone does not bring the session back; that takes the accepted reconnect.
  EXPECT_FALSE(client.in_session());
  const auto reply = client.reconnect("console test", session, token, 2000ms);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->field("accepted").as_bool(false));
  EXPECT_TRUE(client.in_session());
  EXPECT_EQ(server->session_snapshot().session_id, session);
  EXPECT_TRUE(receive_until(client, [&](const SnapshotView& view) {
    return view.session_id == session;
  }));
}

TEST_F(ConsoleClientServerTest, DownloadsTheUpdateBinaryWithASessionOrAnUpdateToken) {
  std::string binary;
  // The pattern runs through all 256 byte values. 70,000 bytes become 93,336 Base64 characters,
  // well within the largest frame body.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>(i * 7 % 256));
  write_update_binary(binary);

  for (const std::int32_t version : {16, 15}) {
    ConsoleClient client;
    ASSERT_TRUE(join(client, version));
    // Version 16 joins a session and gets no update token; version 15 is refused a session and
    // gets a token instead. Both ways must deliver the same bytes.
    EXPECT_EQ(client.in_session(), version == 16);
    EXPECT_EQ(client.update_token().empty(), version == 16);
    const auto reply = client.download_update_binary(5000ms);
    ASSERT_TRUE(reply) << version;
    EXPECT_EQ(downloaded_binary(*reply), binary) << version;
    EXPECT_EQ(read_update_info(reply->field("x32_update")).size_bytes, binary.size());
  }
}

}  // namespace
}  // namespace tallywick
