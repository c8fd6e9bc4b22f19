// Console commands and meters end to end: a ConsoleClient on loopback talks to the server while
// the poller ticks against the simulated host on its own main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console_client.h"
#include "support/log_capture.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// The channel object of host track `track_index` in a snapshot message; null when absent.
const JsonValue* channel_of(const InboundMessage& snapshot, std::int32_t track_index) {
  return test::snapshot_channel(snapshot.payload(), track_index);
}

// Gives the entry at position `send` of the channel's "sends" array, or null when the channel, the
// array or that entry is absent, so a condition can be tried on any snapshot. The pointer leads
// into the message, which must outlive it.
const JsonValue* send_of(const InboundMessage& snapshot, std::int32_t track_index,
                         std::size_t send) {
  const JsonValue* channel = channel_of(snapshot, track_index);
  const JsonValue* sends = channel != nullptr ? channel->find("sends") : nullptr;
  if (sends == nullptr || sends->items().size() <= send) return nullptr;
  return &sends->items()[send];
}

// Accepts null, so it can wrap channel_of and send_of directly. A missing object or member reads
// as -1, which therefore cannot serve as an expected value.
std::int64_t int_member(const JsonValue* object, std::string_view key) {
  const JsonValue* member = object != nullptr ? object->find(key) : nullptr;
  return member != nullptr ? member->as_int64(-1) : -1;
}

class ServerControlsTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // The base class's fatal failure does not stop this function by itself.
    if (HasFatalFailure()) return;
    // A small project of our own, so meters and sends hold still whatever the demo does.
    auto project = std::make_unique<sim::Project>();
    // The tests address these tracks by index: Kick is 0, Snare 1, Bass 2 and Verb 3.
    for (const char* name : {"Kick", "Snare", "Bass", "Verb"}) project->add_track(name);
    sim::Track& snare = *project->track(1);
    // The snare gets a hardware output as well as a send, so that a test can tell whether a send
    // control lands on the right one of the two.
    snare.hardware_outputs.resize(1);
    snare.sends.push_back({project->track(3), 0.5, 0.0, false, 0});
    // Moving the unique_ptr hands over ownership without moving the project itself, so the send's
    // pointer to track 3 stays valid.
    const int index = host->add_project(std::move(project));
    ASSERT_TRUE(host->switch_project(index));
    // Started last, so the setup above has the host to itself; from here on the tests reach it
    // through on_main_thread.
    start_main_thread();
  }

  bool join(ConsoleClient& client) {
    // The steps run in order and stop at the first failure: connect, get an answer to hello, then
    // be in a session.
    return client.connect("127.0.0.1", port(), 2000ms) &&
           client.hello("controls test", 16, 2000ms).has_value() && client.in_session();
  }

  // Receives until a snapshot message satisfies `condition`; returns that message.
  template <typename Condition>
  std::optional<InboundMessage> snapshot_where(ConsoleClient& client, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline && client.is_open()) {
      // Short waits let the loop notice the deadline and a closed connection. Messages that do not
      // match are dropped, so an expected acknowledgement has to be received before calling this.
      std::optional<InboundMessage> message = client.receive(50ms);
      if (message && is_snapshot_type(message->type) && condition(*message)) return message;
    }
    // Stands for both a timeout and a closed connection; is_open() tells them apart.
    return std::nullopt;
  }

  // Keeps the session alive (keepalives, snapshot acks) for `duration`, dropping what arrives.
  void idle(ConsoleClient& client, std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until && client.is_open()) client.receive(20ms);
  }

  // A send_index of -1 means that the control is not for a send. `ack` keeps its default, and a
  // test that wants another value sets it afterwards.
  static ChannelControlMessage control(std::int32_t track, std::string name, std::int32_t value,
                                       std::int32_t send_index = -1) {
    ChannelControlMessage message;
    message.track_index = track;
    message.control = std::move(name);
    message.value = value;
    message.send_index = send_index;
    return message;
  }
};

TEST_F(ServerControlsTest, AFaderMoveIsAcknowledgedAndShowsInTheNextSnapshot) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  // Waits until the track is known to the console, so that the fader value seen later can be put
  // down to the move.
  ASSERT_TRUE(snapshot_where(client, [](const InboundMessage& m) {
    return channel_of(m, 0) != nullptr;
  }));

  const std::uint64_t seq = client.send_channel_control(control(0, "gain", 200));
  const auto ack = client.receive_type("channel_control_ack", 2000ms);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->seq, seq);
  EXPECT_TRUE(ack->field("accepted").as_bool(false));
  EXPECT_EQ(ack->field("origin").as_string(), "x32");
  // The revision in the acknowledgement is from before the move shows; the snapshot that carries
  // the new value must have a higher one.
  const std::uint64_t acked_revision = ack->field("revision").as_uint64(0);

  const auto moved = snapshot_where(client, [](const InboundMessage& m) {
    return int_member(channel_of(m, 0), "volume_half_steps") == 200;
  });
  ASSERT_TRUE(moved);
  EXPECT_GT(moved->payload().find("revision")->as_uint64(0), acked_revision);
  double volume = 0.0;
  // Read on the main thread, because that is where the poller changes the project.
  on_main_thread([&] { volume = host->project().track(0)->volume; });
  // The console's value 200 arrives in the host as a volume of 0.1, which is -20 dB.
  EXPECT_DOUBLE_EQ(volume, 0.1);
}

TEST_F(ServerControlsTest, WithoutAckAnAcceptedControlGetsNoReply) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  ChannelControlMessage mute = control(2, "mute", 1);
  mute.ack = false;
  ASSERT_NE(client.send_channel_control(mute), 0u);
  // No reply has to be waited for over the whole limit, so this check takes 300 ms when it passes.
  EXPECT_FALSE(client.receive_type("channel_control_ack", 300ms));
  // The mute showing up proves that the silence meant acceptance and not a lost control.
  EXPECT_TRUE(snapshot_where(client, [](const InboundMessage& m) {
    const JsonValue* channel = channel_of(m, 2);
    return channel != nullptr && channel->find("muted")->as_bool(false);
  }));
}

TEST_F(ServerControlsTest, AnInvalidControlIsRefusedAndTheConnectionStays) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  // Each row is wrong in its own way: a gain that is too high, a pan on the master (track -1), a
  // name that is no control, and a send gain that is too high. All get the same reason.
  for (const ChannelControlMessage& refused :
       {control(0, "gain", 261), control(-1, "pan", 0), control(0, "fader", 1),
        control(1, "send_gain", 300, 0)}) {
    SCOPED_TRACE(refused.control);
    ChannelControlMessage message = refused;
    message.ack = false;  // a refusal is answered whatever the console asked for
    const std::uint64_t seq = client.send_channel_control(message);
    const auto ack = client.receive_type("channel_control_ack", 2000ms);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->seq, seq);
    // The fallback values here and for the revision are the opposite of what is expected, so a
    // missing field fails the check instead of passing it.
    EXPECT_FALSE(ack->field("accepted").as_bool(true));
    EXPECT_EQ(ack->field("reason").as_string(), "invalid_control");
    EXPECT_EQ(ack->field("revision").as_uint64(99), 0u);
  }
  // An answered keepalive on the same connection shows that four refusals did not end it.
  ASSERT_TRUE(client.send_keepalive());
  const auto keepalive = client.receive_type("keepalive_ack", 2000ms);
  ASSERT_TRUE(keepalive);
  EXPECT_TRUE(keepalive->field("accepted").as_bool(false));
}

TEST_F(ServerControlsTest, ASendMoveIsFlaggedNoNewValueForHalfASecond) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  // Select the snare: only the selected strip carries its sends.
  client.send_channel_control(control(1, "select", 1));
  // Seeing the send also proves that the selection took effect, which the send control's checks
  // below depend on.
  ASSERT_TRUE(snapshot_where(client, [](const InboundMessage& m) {
    return send_of(m, 1, 0) != nullptr;
  }));

  // Send index 0 is the send to Verb: the snare's hardware output is not counted, as the check on
  // its volume confirms.
  client.send_channel_control(control(1, "send_gain", 200, 0));
  const auto moved = snapshot_where(client, [](const InboundMessage& m) {
    return int_member(send_of(m, 1, 0), "volume_half_steps") == 200;
  });
  ASSERT_TRUE(moved);
  EXPECT_TRUE(send_of(*moved, 1, 0)->find("no_new_value")->as_bool(false));
  double hardware_volume = 0.0;
  on_main_thread([&] { hardware_volume = host->project().track(1)->hardware_outputs[0].volume; });
  EXPECT_EQ(hardware_volume, 1.0) << "the hardware output before the send is not touched";

  // The flag alone does not publish a snapshot; asking for one shows it gone after 500 ms.
  idle(client, 700ms);
  ASSERT_TRUE(client.request_snapshot(std::nullopt));
  // Waiting for this type skips ordinary snapshots that were pushed earlier and might still carry
  // the flag.
  const auto later = client.receive_type("requested_snapshot", 2000ms);
  ASSERT_TRUE(later);
  const JsonValue* send = send_of(*later, 1, 0);
  ASSERT_NE(send, nullptr);
  // Only the flag goes away; the value set by the move stays.
  EXPECT_EQ(int_member(send, "volume_half_steps"), 200);
  EXPECT_FALSE(send->find("no_new_value")->as_bool(true));
}

TEST_F(ServerControlsTest, TransportActionsReachTheHostAndUnknownOnesAreRefused) {
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  struct Row {
    std::string action;
    bool accepted;
  };
  // Refused actions are sent after the accepted one, so the final look at the host's commands
  // covers all three rows.
  for (const Row& row : {Row{"next_marker", true}, Row{"Stop", false}, Row{"pause", false}}) {
    SCOPED_TRACE(row.action);
    const std::uint64_t seq = client.send_transport_action(row.action);
    const auto ack = client.receive_type("transport_action_ack", 2000ms);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->seq, seq);
    EXPECT_EQ(ack->field("action").as_string(), row.action);
    // The fallback is the opposite of the expected value, so a missing field fails in either kind
    // of row.
    EXPECT_EQ(ack->field("accepted").as_bool(!row.accepted), row.accepted);
    EXPECT_EQ(ack->field("reason").as_string(), row.accepted ? "" : "invalid_action");
  }
  // The acknowledgement may come before the main thread has run the action, so the host is polled.
  ASSERT_TRUE(test::wait_until(
      [&] {
        std::vector<int> commands;
        on_main_thread([&] { commands = host->commands(); });
        // Comparing the whole list shows that the accepted action ran exactly once and that the
        // two refused ones left nothing behind.
        return commands == std::vector<int>{40173};
      },
      2000ms));
}

TEST_F(ServerControlsTest, MetersArriveOnlyWhenAMaskChanges) {
  // Set before subscribing, so that the very first update already has a level to show.
  on_main_thread([&] { host->project().track(0)->peak = {1.0, 1.0}; });
  ConsoleClient client;
  ASSERT_TRUE(join(client));
  ASSERT_TRUE(client.subscribe_vu({0, 2}, false, false));
  const auto first = client.receive_type("vu_update", 2000ms);
  ASSERT_TRUE(first);
  // A meter update uses its revision as its sequence number.
  EXPECT_EQ(first->seq, first->field("revision").as_uint64(0));
  EXPECT_EQ(first->field("session_id").as_string(), client.session_id());
  const auto& channels = first->field("channels").items();
  ASSERT_EQ(channels.size(), 2u);
  // A peak of 1.0 is 0 dB and lights bits 1 to 6 (0x7E); the silent track 2 has none. The channels
  // come in the order of the subscription.
  EXPECT_EQ(int_member(&channels[0], "mask"), 0x7E);
  EXPECT_EQ(int_member(&channels[1], "mask"), 0);

  // Unchanged meters send nothing, however often the poller reads them.
  EXPECT_FALSE(client.receive_type("vu_update", 400ms));

  // One side stays silent, so the level has to come from the other side alone.
  on_main_thread([&] { host->project().track(2)->peak = {0.0, 0.6}; });  // -4.4 dB
  const auto second = client.receive_type("vu_update", 2000ms);
  ASSERT_TRUE(second);
  EXPECT_GT(second->seq, first->seq);
  // At -4.4 dB the highest of the six bits is off, which turns 0x7E into 0x3E.
  EXPECT_EQ(int_member(&second->field("channels").items().at(1), "mask"), 0x3E);
}

TEST_F(ServerControlsTest, ALeavingConsoleClearsItsSubscriptionButNotItsSuccessors) {
  on_main_thread([&] { host->project().track(1)->peak = {1.0, 1.0}; });
  ConsoleClient first;
  ASSERT_TRUE(join(first));
  ASSERT_TRUE(first.subscribe_vu({1}, false, false));
  // Makes sure that the first subscription is in force before the second console replaces it.
  ASSERT_TRUE(first.receive_type("vu_update", 2000ms));

  // Another console takes over and subscribes; the superseded one then goes away.
  ConsoleClient second;
  ASSERT_TRUE(join(second));
  // Differs from the first subscription in both channel count and master, so the state read later
  // shows whose it is.
  ASSERT_TRUE(second.subscribe_vu({0, 1}, true, false));
  ASSERT_TRUE(second.receive_type("vu_update", 2000ms));
  {
    // Capturing begins before the close, so the disconnect line cannot slip past.
    test::LogCapture log;
    first.close();
    ASSERT_TRUE(log.wait_for("TCP client disconnected", 2000ms));
  }
  // Leaves time for a mistaken clearing to show, while keeping the second session alive.
  idle(second, 200ms);
  std::uint64_t revision = 0;
  VuState state = poller.current_vu_state(revision);
  EXPECT_EQ(state.channels.size(), 2u);
  EXPECT_TRUE(state.master);

  // The current console leaving clears the subscription: one empty state, then silence.
  second.close();
  // The server notices the closed connection on its own thread, so the cleared state is polled
  // for.
  ASSERT_TRUE(test::wait_until(
      [&] {
        state = poller.current_vu_state(revision);
        return state.channels.empty() && !state.master;
      },
      2000ms));
}

TEST_F(ServerControlsTest, CommandsFromASupersededSessionCloseTheConnection) {
  ConsoleClient first;
  ASSERT_TRUE(join(first));
  ConsoleClient second;
  // The second hello takes over the session, while the first console's TCP connection stays open
  // until it sends something.
  ASSERT_TRUE(join(second));

  test::LogCapture log;
  first.send_channel_control(control(0, "gain", 100));
  const auto ack = first.receive_type("channel_control_ack", 2000ms);
  // The refusal has to arrive before the connection closes, so that the console learns the reason.
  ASSERT_TRUE(ack);
  EXPECT_FALSE(ack->field("accepted").as_bool(true));
  EXPECT_EQ(ack->field("reason").as_string(), "unknown_session");
  // The client finds out about the close by receiving, so it keeps reading until then or until the
  // time is up.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (first.is_open() && std::chrono::steady_clock::now() < deadline) first.receive(50ms);
  EXPECT_FALSE(first.is_open());
  EXPECT_TRUE(log.wait_for("closing TCP client for invalid channel session fd=", 2000ms));
  double volume = 0.0;
  on_main_thread([&] { volume = host->project().track(0)->volume; });
  // Still the volume the track started with, so the refused fader move never reached the project.
  EXPECT_EQ(volume, 1.0);
}

// Numbers from 2^63 to 2^64 - 1 are read only into "seq": in any other field they make the
// message malformed, which closes the connection. Read as 32-bit fields they would wrap to -1: the
// master track, or the pan -1.
TEST_F(ServerControlsTest, ANumberBeyondAFieldsRangeClosesTheConnectionAndChangesNothing) {
  struct Row {
    const char* name;
    // Raw JSON, because the 32-bit parameters of control() cannot hold these numbers.
    const char* members;
  };
  for (const Row& row : {
           Row{"track index 2^64 - 1 mutes no master",
               R"("track_index":18446744073709551615,"control":"mute","value":1)"},
           Row{"value 2^63 pans nothing",
               R"("track_index":0,"control":"pan","value":9223372036854775808)"},
       }) {
    SCOPED_TRACE(row.name);
    // Each row needs its own client, since the server closes the connection every time.
    ConsoleClient client;
    ASSERT_TRUE(join(client));
    test::LogCapture log;
    ASSERT_TRUE(client.send_text(R"({"type":"channel_control","seq":7,"payload":{"session_id":")" +
                                 client.session_id() + "\"," + row.members + "}}"));
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    bool acknowledged = false;
    while (client.is_open() && std::chrono::steady_clock::now() < deadline) {
      const std::optional<InboundMessage> message = client.receive(50ms);
      // Remembers an acknowledgement from any message before the close. A merely invalid control
      // is answered with a refusal, but a malformed message gets no such reply.
      acknowledged = acknowledged || (message && message->type == "channel_control_ack");
    }
    EXPECT_FALSE(client.is_open());
    EXPECT_FALSE(acknowledged);
    EXPECT_TRUE(
        log.wait_for("closing TCP client for unrecognized or malformed message fd=", 2000ms));
    // A tick later still nothing moved.
    idle(client, 100ms);
    // Both start at a value other than the expected 0.0, so the checks cannot pass unless the
    // project was really read.
    double master_mute = 1.0;
    double pan = 1.0;
    on_main_thread([&] {
      master_mute = host->project().master().mute;
      pan = host->project().track(0)->pan;
    });
    EXPECT_EQ(master_mute, 0.0);
    EXPECT_EQ(pan, 0.0);
  }
}

}  // namespace
}  // namespace tallywick
