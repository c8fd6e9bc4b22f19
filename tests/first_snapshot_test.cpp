// What a console sees first after its hello or reconnect, over loopback against the real
// connection loop and poller. The host's timer ticks at REAPER's 30 Hz and polls only when the
// extension's timer does: while the server keeps the mixer fresh (a session connected or held for
// its reconnect) or commands wait.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process_probe.h"
#include "support/server_fixture.h"
#include "support/test_client.h"

namespace tallywick::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTimerPeriod{33};

// A message as it arrived, with its arrival time.
struct Arrival {
  JsonValue message;
  Clock::time_point at;
};

// The channel of host track `track_index` in a snapshot message; null when absent.
const JsonValue* channel_of(const JsonValue& snapshot, std::int64_t track_index) {
  return snapshot_channel(payload_of(snapshot), track_index);
}

bool is_snapshot(const JsonValue& message) {
  const std::string type = message_type(message);
  return type == "mixer_snapshot" || type == "requested_snapshot";
}

class FirstSnapshotTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    main_thread = std::make_unique<SimulatedMainThread>(poller, kTimerPeriod, [this] {
      return server->keeps_mixer_fresh() || poller.has_queued_commands();
    });
  }

  // Reads everything that arrives for `duration`, acknowledging each snapshot of `session` as a
  // console does.
  std::vector<Arrival> receive_for(TestClient& client, const std::string& session,
                                   milliseconds duration) {
    std::vector<Arrival> arrivals;
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      std::optional<JsonValue> message = client.read_message(std::max(left, milliseconds(1)));
      if (!message) continue;
      if (is_snapshot(*message) && payload_string(*message, "session_id") == session) {
        client.send_json(snapshot_ack_text(session, message_seq(*message)));
      }
      arrivals.push_back({std::move(*message), Clock::now()});
    }
    return arrivals;
  }

  // Opens a session on `client` and takes its first snapshot; returns the hello_ack.
  JsonValue attached_session(TestClient& client) {
    EXPECT_TRUE(client.send_json(hello_text()));
    std::optional<JsonValue> ack = client.read_until("hello_ack");
    EXPECT_TRUE(ack && payload_bool(*ack, "accepted"));
    if (!ack) return JsonValue();
    const std::string session = payload_string(*ack, "session_id");
    const std::optional<JsonValue> snapshot = client.read_until("mixer_snapshot");
    EXPECT_TRUE(snapshot);
    if (snapshot) client.send_json(snapshot_ack_text(session, message_seq(*snapshot)));
    return std::move(*ack);
  }

  void wait_until_released() {
    ASSERT_TRUE(wait_until([this] { return !server->session_snapshot().connected; }, 2000ms));
  }

  // Keeps the host's main thread busy (a render, a modal dialog) for `duration` from now on.
  std::thread stall_main_thread(milliseconds duration) {
    std::atomic<bool> stalled{false};
    std::thread stall([this, duration, &stalled] {
      on_main_thread([&] {
        stalled = true;
        std::this_thread::sleep_for(duration);
      });
    });
    while (!stalled) std::this_thread::sleep_for(1ms);
    return stall;
  }

  double first_track_volume() {
    double volume = 0.0;
    on_main_thread([&] { volume = host->project().track(0)->volume; });
    return volume;
  }
};

// Every way a session begins, then at once a control (one that changes something, one that
// changes nothing, one for no track) and a request, made before the poller's first cycle after
// the attach or after it: the session gets its first snapshot at once, the request its answer
// at the detail it asked for, and a change shows.
TEST_F(FirstSnapshotTest, NoSequenceLeavesTheSessionWithoutItsSnapshots) {
  enum class Attach { hello, second_hello, reconnect_same_connection, reconnect_new_connection };
  enum class Control { changes_mute, changes_nothing, no_track };
  struct Row {
    Attach attach;
    Control control;
    bool request_after_first_cycle;
  };
  const char* const attach_names[] = {"hello", "second hello on the same connection",
                                      "reconnect on the same connection",
                                      "reconnect on a new connection"};
  const char* const control_names[] = {"a control that changes the mute",
                                       "a control that changes nothing", "a control for no track"};
  std::vector<Row> rows;
  for (const Attach attach :
       {Attach::hello, Attach::second_hello, Attach::reconnect_same_connection,
        Attach::reconnect_new_connection}) {
    for (const Control control :
         {Control::changes_mute, Control::changes_nothing, Control::no_track}) {
      for (const bool after : {false, true}) rows.push_back({attach, control, after});
    }
  }

  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(attach_names[static_cast<int>(row.attach)]) + ", " +
                 control_names[static_cast<int>(row.control)] +
                 (row.request_after_first_cycle ? ", request after the first cycle"
                                                : ", request before the first cycle"));
    auto client = std::make_unique<TestClient>(port());
    std::string session;
    std::string attach_reply = "hello_ack";
    Clock::time_point attached_at;
    if (row.attach == Attach::hello) {
      attached_at = Clock::now();
      ASSERT_TRUE(client->send_json(hello_text()));
    } else {
      const JsonValue first = attached_session(*client);
      const std::string first_session = payload_string(first, "session_id");
      const std::string token = payload_string(first, "reconnect_token");
      if (row.attach == Attach::reconnect_new_connection) {
        client = std::make_unique<TestClient>(port());
        ASSERT_NO_FATAL_FAILURE(wait_until_released());
      }
      attached_at = Clock::now();
      if (row.attach == Attach::second_hello) {
        ASSERT_TRUE(client->send_json(hello_text()));
      } else {
        attach_reply = "reconnect_ack";
        session = first_session;
        ASSERT_TRUE(client->send_json(reconnect_text(first_session, token)));
      }
    }
    const std::optional<JsonValue> ack = client->read_until(attach_reply);
    ASSERT_TRUE(ack && payload_bool(*ack, "accepted"));
    if (session.empty()) session = payload_string(*ack, "session_id");
    const std::uint64_t cycles_at_attach = poller.cycles();

    // The control at once, as a console sends its fader position after it attached.
    bool muted_before = false;
    on_main_thread([&] { muted_before = host->project().track(0)->mute != 0.0; });
    const bool mute = row.control == Control::changes_mute ? !muted_before : muted_before;
    const std::int32_t track = row.control == Control::no_track ? 999 : 0;
    ASSERT_TRUE(client->send_json(channel_control_text(session, track, "mute", mute ? 1 : 0, 9)));
    std::vector<Arrival> arrivals;
    if (row.request_after_first_cycle) {
      ASSERT_TRUE(wait_until([&] { return poller.cycles() > cycles_at_attach; }, 1000ms));
      arrivals = receive_for(*client, session, 50ms);
    }
    const Clock::time_point requested_at = Clock::now();
    ASSERT_TRUE(client->send_json(request_snapshot_text(session, "fx")));
    for (Arrival& arrival : receive_for(*client, session, 1000ms)) {
      arrivals.push_back(std::move(arrival));
    }

    const Arrival* first_push = nullptr;
    const Arrival* answer = nullptr;
    const Arrival* shows_mute = nullptr;
    for (const Arrival& arrival : arrivals) {
      if (!is_snapshot(arrival.message)) continue;
      EXPECT_EQ(payload_string(arrival.message, "session_id"), session);
      if (first_push == nullptr && message_type(arrival.message) == "mixer_snapshot") {
        first_push = &arrival;
      }
      if (answer == nullptr && message_type(arrival.message) == "requested_snapshot") {
        answer = &arrival;
      }
      const JsonValue* channel = channel_of(arrival.message, 0);
      if (shows_mute == nullptr && channel != nullptr &&
          channel->find("muted")->as_bool(!mute) == mute) {
        shows_mute = &arrival;
      }
    }
    EXPECT_NE(first_push, nullptr) << "no mixer_snapshot after the attach";
    // The mixer was kept fresh (or, for the very first hello, the poller reads it at once).
    if (first_push != nullptr) {
      // (Sooner than the half second a session attaching to an unread mixer may wait.)
      EXPECT_LT(first_push->at - attached_at, milliseconds(450));
    }
    EXPECT_NE(answer, nullptr) << "the request was not answered";
    if (answer != nullptr) {
      EXPECT_EQ(payload_string(answer->message, "detail"), "fx");
      EXPECT_LT(answer->at - requested_at, milliseconds(700));
    }
    if (row.control != Control::no_track) {
      EXPECT_NE(shows_mute, nullptr) << "no snapshot shows the host's mute";
    }
  }
}

// The host's main thread is stalled (a render, a modal dialog) when the console comes back: it
// gets the newest state the poller published at once, not after the stall.
TEST_F(FirstSnapshotTest, AStalledMainThreadStillGivesTheNewestPublishedStateAtOnce) {
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "reconnect" : "hello");
    auto leaving = std::make_unique<TestClient>(port());
    const JsonValue first = attached_session(*leaving);
    const double gain = first_track_volume() == 0.5 ? 0.25 : 0.5;
    const std::uint64_t revision = poller.revision();
    on_main_thread([&] { host->project().track(0)->volume = gain; });
    ASSERT_TRUE(wait_for_revision_above(revision));
    const std::uint64_t published_revision = poller.revision();
    leaving.reset();
    ASSERT_NO_FATAL_FAILURE(wait_until_released());

    std::thread stall = stall_main_thread(2500ms);
    TestClient client(port());
    std::string session;
    if (reconnect) {
      session = payload_string(first, "session_id");
      ASSERT_TRUE(
          client.send_json(reconnect_text(session, payload_string(first, "reconnect_token"))));
      ASSERT_TRUE(client.read_until("reconnect_ack"));
    } else {
      ASSERT_TRUE(client.send_json(hello_text()));
      const auto ack = client.read_until("hello_ack");
      ASSERT_TRUE(ack);
      session = payload_string(*ack, "session_id");
    }
    // Counted from the acknowledgement, after the session began: a slow accept on a busy
    // machine is not the delay under test.
    const Clock::time_point acknowledged_at = Clock::now();
    const std::optional<JsonValue> snapshot = client.read_until("mixer_snapshot", 2000ms);
    const auto delay = Clock::now() - acknowledged_at;
    ASSERT_TRUE(snapshot);
    EXPECT_LT(delay, milliseconds(1000));  // long before the stall ends
    EXPECT_EQ(static_cast<std::uint64_t>(payload_of(*snapshot).find("revision")->as_int64(0)),
              published_revision);
    const JsonValue* channel = channel_of(*snapshot, 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->find("volume_percent")->as_int64(-1), static_cast<int>(gain * 100));
    // A request during the stall is answered at once too.
    ASSERT_TRUE(client.send_json(snapshot_ack_text(session, message_seq(*snapshot))));
    ASSERT_TRUE(client.send_json(request_snapshot_text(session, "sends")));
    const std::optional<JsonValue> answer = client.read_until("requested_snapshot", 600ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(payload_string(*answer, "detail"), "sends");
    stall.join();
  }
}

// Once the session's hold has run out the timer stops reading the host, so a console that comes
// back after that gets the mixer only after one more read; a request it makes meanwhile is
// remembered and answered after the first snapshot, and even a stalled main thread delays
// neither by more than half a second.
TEST_F(FirstSnapshotTest, AfterTheHoldTheFirstSnapshotWaitsOneReadButNoLongerThanHalfASecond) {
  server->set_reconnect_hold(100ms);
  for (const bool stalled : {false, true}) {
    SCOPED_TRACE(stalled ? "main thread stalled" : "main thread running");
    {
      TestClient leaving(port());
      attached_session(leaving);
    }
    ASSERT_NO_FATAL_FAILURE(wait_until_released());
    ASSERT_TRUE(wait_until([this] { return !server->keeps_mixer_fresh(); }, 1000ms));
    std::this_thread::sleep_for(2 * kTimerPeriod);  // the timer has stopped polling
    const double gain = first_track_volume() == 0.5 ? 0.25 : 0.5;
    on_main_thread([&] { host->project().track(0)->volume = gain; });

    std::thread stall;
    if (stalled) stall = stall_main_thread(1500ms);
    TestClient client(port());
    const Clock::time_point sent_at = Clock::now();
    ASSERT_TRUE(client.send_json(hello_text()));
    const auto ack = client.read_until("hello_ack");
    ASSERT_TRUE(ack);
    // The session began before its acknowledgement left: the bounds below count from here, so
    // a slow accept or thread start on a busy machine does not count against them.
    const Clock::time_point acknowledged_at = Clock::now();
    const std::string session = payload_string(*ack, "session_id");
    ASSERT_TRUE(client.send_json(request_snapshot_text(session, "fx")));

    const std::vector<Arrival> arrivals = receive_for(client, session, 1200ms);
    std::vector<const Arrival*> snapshots;
    for (const Arrival& arrival : arrivals) {
      if (is_snapshot(arrival.message)) snapshots.push_back(&arrival);
    }
    ASSERT_GE(snapshots.size(), 2u);
    EXPECT_EQ(message_type(snapshots[0]->message), "mixer_snapshot");
    EXPECT_EQ(message_type(snapshots[1]->message), "requested_snapshot");
    EXPECT_EQ(payload_string(snapshots[1]->message, "detail"), "fx");
    EXPECT_LT(snapshots[0]->at - acknowledged_at, milliseconds(900));
    EXPECT_LT(snapshots[1]->at - acknowledged_at, milliseconds(1000));
    const JsonValue* channel = channel_of(snapshots[0]->message, 0);
    ASSERT_NE(channel, nullptr);
    if (stalled) {
      // Nothing could read the host: the published state after half a second.
      EXPECT_GE(snapshots[0]->at - sent_at, milliseconds(450));
      stall.join();
    } else {
      // Read afresh: the change made while nobody polled shows in the very first snapshot.
      EXPECT_EQ(channel->find("volume_percent")->as_int64(-1), static_cast<int>(gain * 100));
    }
  }
}

}  // namespace
}  // namespace tallywick::test
