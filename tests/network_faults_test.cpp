// The network a console meets on Wi-Fi, played by a fault-injection proxy between the console
// client and the real server (with the real poller ticking against the simulated host): dead
// links, reconnects while the old connection still sits open, a stalled host main thread, a
// project switch, an unload and reload of the server, and a console that reads slowly.
//
// Each scenario is bounded in time. With TALLYWICK_SOAK_SECONDS set (make soak), the same
// scenarios run for longer (dead link 30 s, host stall 10 s, each scenario at least that many
// seconds with a console moving faders the whole time), and every scenario prints what it
// measured on lines that begin "measured: ".

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "console_client.h"
#include "model/mixer_state.h"
#include "sim/project_file.h"
#include "support/fault_proxy.h"
#include "support/log_capture.h"
#include "support/process_probe.h"
#include "support/server_fixture.h"

namespace tallywick::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Seconds a soak runs each scenario; 0 in the suite.
int soak_seconds() {
  const char* text = std::getenv("TALLYWICK_SOAK_SECONDS");
  return text != nullptr ? std::max(0, std::atoi(text)) : 0;
}

milliseconds suite_or_soak(milliseconds suite, milliseconds soak) {
  return soak_seconds() > 0 ? soak : suite;
}

// The rest of a scenario's soak time after `used`; nothing in the suite.
milliseconds soak_remainder(milliseconds used) {
  const milliseconds total{std::int64_t{soak_seconds()} * 1000};
  return total > used ? total - used : milliseconds{0};
}

long long as_ms(Clock::duration duration) {
  return std::chrono::duration_cast<milliseconds>(duration).count();
}

void measured(const std::string& line) {
  std::printf("measured: %s\n", line.c_str());
  std::fflush(stdout);
}

// A console on a flaky network: it keeps its session through the proxy, reconnecting with its
// token when the connection ends or nothing has been heard for the dead-link time the server
// announced, and saying hello again when the server no longer knows the session.
class FlakyConsole {
 public:
  explicit FlakyConsole(std::uint16_t port) : port_(port) {}

  // One attempt: connect, reconnect (or hello), first snapshot. True once in session with the
  // attach's first snapshot in `first_snapshot`.
  bool attach(milliseconds timeout) {
    client.close();
    if (!client.connect("127.0.0.1", port_, timeout)) return false;
    std::optional<InboundMessage> reply;
    if (!client.session_id().empty()) {
      reply = client.reconnect("flaky 1.0", client.session_id(), client.reconnect_token(),
                               timeout);
      if (reply && !reply->field("accepted").as_bool(false)) {
        // The server forgot the session (a reload): start a new one.
        ++hellos_after_refusal;
        client.close();
        if (!client.connect("127.0.0.1", port_, timeout)) return false;
        reply = client.hello("flaky 1.0", kProtocolVersion, timeout);
      }
    } else {
      reply = client.hello("flaky 1.0", kProtocolVersion, timeout);
    }
    if (!reply || !client.in_session()) return false;
    const auto snapshot = client.receive_type("mixer_snapshot", timeout);
    if (!snapshot) return false;
    first_snapshot = client.latest_snapshot();
    last_heard = Clock::now();
    attached_at = last_heard;
    ++attaches;
    return true;
  }

  // Tries to attach until `timeout`; the time it took, or nothing.
  std::optional<Clock::duration> reattach(milliseconds timeout) {
    const auto start = Clock::now();
    while (Clock::now() - start < timeout) {
      if (attach(milliseconds(1000))) return Clock::now() - start;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
  }

  // Services the session for `duration`: keepalives, snapshot acknowledgements, every reply
  // counted, and a fader move every `fader_period` (when not zero). A lost connection, or
  // silence beyond the dead-link time, makes it reattach at once; `recoveries` collects how long
  // each took.
  void run_for(milliseconds duration, milliseconds fader_period = milliseconds(0)) {
    const auto end = Clock::now() + duration;
    auto next_fader = Clock::now();
    while (Clock::now() < end) {
      const bool dead = Clock::now() - last_heard >= milliseconds(kDeadLinkTimeoutMs);
      if (!client.is_open() || !client.in_session() || dead) {
        const auto lost = Clock::now();
        const auto took = reattach(std::chrono::duration_cast<milliseconds>(end - lost));
        if (took) recoveries.push_back(Clock::now() - lost);
        continue;
      }
      if (fader_period.count() > 0 && Clock::now() >= next_fader) {
        next_fader = Clock::now() + fader_period;
        move_fader();
      }
      if (auto message = client.receive(milliseconds(20))) {
        last_heard = Clock::now();
        count_reply(*message);
      }
    }
  }

  // A gain control for the first track, acknowledged; the value walks up and down the scale.
  void move_fader() {
    ChannelControlMessage control;
    control.track_index = 0;
    control.control = "gain";
    control.value = 120 + static_cast<std::int32_t>(controls_sent % 100);
    if (client.send_channel_control(control) != 0) ++controls_sent;
  }

  void count_reply(const InboundMessage& message) {
    if (message.type == "channel_control_ack") {
      ++(message.field("accepted").as_bool(false) ? controls_acknowledged : controls_refused);
    } else if (message.type == "keepalive_ack" && !message.field("accepted").as_bool(false)) {
      ++keepalives_refused;
    }
  }

  ConsoleClient client;
  std::optional<SnapshotView> first_snapshot;
  Clock::time_point last_heard = Clock::now();
  Clock::time_point attached_at;
  std::vector<Clock::duration> recoveries;
  int attaches = 0;
  int hellos_after_refusal = 0;
  std::uint64_t controls_sent = 0;
  std::uint64_t controls_acknowledged = 0;
  std::uint64_t controls_refused = 0;
  std::uint64_t keepalives_refused = 0;

 private:
  std::uint16_t port_;
};

class NetworkFaultsTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    start_main_thread_and_wait_for_snapshot();
    // From now on the host's timer as the extension registers it: the poller ticks only while
    // the server keeps the mixer fresh (a session connected or held for its reconnect) or
    // commands wait.
    serving = server.get();
    main_thread = std::make_unique<SimulatedMainThread>(poller, milliseconds(5), [this] {
      NetworkServer* const current = serving.load();
      return (current != nullptr && current->keeps_mixer_fresh()) || poller.has_queued_commands();
    });
    memory_at_start = resident_memory_bytes();
  }

  // Unloads the server (the extension's unload destroys it) and loads a new one on the same
  // port, as a reload of the extension does.
  void reload_server() {
    const std::uint16_t server_port = port();
    // On the main thread, as the host unloads an extension: no tick is reading the old server.
    on_main_thread([&] { serving = nullptr; });
    server.reset();
    server = std::make_unique<NetworkServer>(data_directory, server_port, 0);
    server->set_track_poller(&poller);
    ASSERT_TRUE(server->start());
    serving = server.get();
    ASSERT_TRUE(
        wait_until([&] { return server->bound_tcp_port() == server_port; }, milliseconds(2000)));
  }

  void TearDown() override {
    measured(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             " host memory start=" + std::to_string(memory_at_start / 1024) +
             " KiB end=" + std::to_string(resident_memory_bytes() / 1024) + " KiB");
  }

  void report(const std::string& scenario, const FlakyConsole& console) {
    std::string recoveries;
    for (const auto& recovery : console.recoveries) {
      recoveries += (recoveries.empty() ? "" : ",") + std::to_string(as_ms(recovery));
    }
    measured(scenario + " controls sent=" + std::to_string(console.controls_sent) +
             " acknowledged=" + std::to_string(console.controls_acknowledged) +
             " refused=" + std::to_string(console.controls_refused) +
             " keepalives refused=" + std::to_string(console.keepalives_refused) +
             " recoveries ms=[" + recoveries + "]");
  }

  // The host's fader of track `index` in half steps, read on the main thread.
  std::int32_t host_fader(int index) {
    std::int32_t half_steps = -1;
    on_main_thread([&] { half_steps = volume_to_half_steps(host->project().track(index)->volume); });
    return half_steps;
  }

  std::size_t memory_at_start = 0;
  std::atomic<NetworkServer*> serving{nullptr};
};

// The link dies for longer than every idle limit and comes back: the old connection is dropped
// by the server's idle limit, the console comes back with its token on a new connection and is
// served again within 2 s of the link's return, its first snapshot showing the host as it is.
TEST_F(NetworkFaultsTest, DeadLinkLongerThanEveryIdleLimitThenBack) {
  LogCapture log;
  FaultProxy proxy(port());
  FlakyConsole console(proxy.port());
  ASSERT_TRUE(console.attach(milliseconds(2000)));
  const std::string session = console.client.session_id();
  console.run_for(suite_or_soak(milliseconds(500), milliseconds(5000)), milliseconds(50));

  proxy.stop_forwarding(FaultProxy::Direction::both);
  const auto dead = suite_or_soak(milliseconds(6000), milliseconds(30000));
  std::thread console_thread([&] { console.run_for(dead, milliseconds(50)); });
  // Meanwhile, once the server has dropped the connection, the host changes: the first snapshot
  // after the return must show it (the mixer is polled while the session is held for its
  // reconnect, and read once more first when the hold has run out).
  EXPECT_TRUE(log.wait_for("closing idle TCP client", milliseconds(4000)));
  std::this_thread::sleep_for(milliseconds(300));
  on_main_thread([&] { host->project().track(1)->volume = 0.25; });
  console_thread.join();
  EXPECT_TRUE(has_line(log.text(), "closing idle TCP client fd=", " session=" + session));

  proxy.pass();
  const auto back = Clock::now();
  console.first_snapshot.reset();
  const int attaches_before = console.attaches;
  while (console.attaches == attaches_before && Clock::now() - back < milliseconds(10000)) {
    console.run_for(milliseconds(20));
  }
  ASSERT_GT(console.attaches, attaches_before);
  const auto recovery = console.attached_at - back;
  measured("dead link " + std::to_string(as_ms(dead)) +
           " ms: served again " + std::to_string(as_ms(recovery)) + " ms after the link's return");
  EXPECT_LT(recovery, milliseconds(2000));
  EXPECT_EQ(console.client.session_id(), session);  // resumed with its token, no new hello
  ASSERT_TRUE(console.first_snapshot.has_value());
  const StripView* strip = console.first_snapshot->strip_for_track(1);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->volume_half_steps, host_fader(1));

  console.run_for(milliseconds(1000) + soak_remainder(dead), milliseconds(50));
  EXPECT_EQ(console.keepalives_refused, 0u);
  EXPECT_EQ(console.controls_refused, 0u);
  EXPECT_GT(console.controls_acknowledged, 0u);
  report("dead link", console);
}

// The console gives up on a silent connection and comes back on another path while the old
// connection is still open on the server: whichever way the old connection ends (its idle limit
// after the reconnect, or a reset before it), the new one keeps the session.
class NetworkFaultsOldConnectionTest : public NetworkFaultsTest,
                                       public ::testing::WithParamInterface<bool> {};

TEST_P(NetworkFaultsOldConnectionTest, ReconnectWhileTheOldConnectionIsOpen) {
  const bool old_ends_first = GetParam();
  LogCapture log;
  FaultProxy old_path(port());
  FaultProxy new_path(port());
  FlakyConsole console(old_path.port());
  ASSERT_TRUE(console.attach(milliseconds(2000)));
  const std::string session = console.client.session_id();
  old_path.stop_forwarding(FaultProxy::Direction::both);
  if (old_ends_first) {
    old_path.reset_all();
    ASSERT_TRUE(log.wait_for("TCP client disconnected", milliseconds(2000)));
  }

  FlakyConsole resumed(new_path.port());
  resumed.client = std::move(console.client);
  ASSERT_TRUE(resumed.attach(milliseconds(2000)));
  EXPECT_EQ(resumed.client.session_id(), session);
  // Through the old connection's idle end (2.5 s after it fell silent) and beyond.
  resumed.run_for(milliseconds(3500) + soak_remainder(milliseconds(3500)), milliseconds(100));
  EXPECT_EQ(log.count("TCP client disconnected"), 1);
  EXPECT_EQ(resumed.attaches, 1);
  EXPECT_EQ(resumed.keepalives_refused, 0u);
  EXPECT_EQ(resumed.controls_refused, 0u);
  EXPECT_GT(resumed.controls_acknowledged, 0u);
  EXPECT_TRUE(server->session_is_current(session));
  report(old_ends_first ? "old connection reset first" : "old connection idles out after",
         resumed);
}

INSTANTIATE_TEST_SUITE_P(Orders, NetworkFaultsOldConnectionTest, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "OldEndsFirst" : "OldIdlesOutAfter");
                         });

struct LinkFaultRow {
  const char* label;
  void (*apply)(FaultProxy& proxy);
  milliseconds lasts;  // then the link passes everything again
  bool console_reconnects;
};

class NetworkFaultsLinkTest : public NetworkFaultsTest,
                              public ::testing::WithParamInterface<LinkFaultRow> {};

// One fault on the link while the console moves a fader every 50 ms; once the link is healthy
// again the console is served under its own session, nothing refused.
TEST_P(NetworkFaultsLinkTest, ConsoleIsServedAgainUnderItsSession) {
  const LinkFaultRow& row = GetParam();
  FaultProxy proxy(port());
  FlakyConsole console(proxy.port());
  ASSERT_TRUE(console.attach(milliseconds(2000)));
  const std::string session = console.client.session_id();
  console.run_for(milliseconds(300), milliseconds(50));

  row.apply(proxy);
  console.run_for(row.lasts, milliseconds(50));
  proxy.pass();
  const auto healthy = Clock::now();
  const int attaches = console.attaches;
  console.run_for(milliseconds(1500) + soak_remainder(row.lasts), milliseconds(50));
  if (row.console_reconnects) {
    EXPECT_GT(console.attaches, 1);
  } else {
    EXPECT_EQ(console.attaches, 1);
  }
  if (console.attaches > attaches) {
    measured(std::string(row.label) + ": served again " +
             std::to_string(as_ms(console.attached_at - healthy)) + " ms after the link healed");
  }
  EXPECT_EQ(console.client.session_id(), session);
  EXPECT_EQ(console.hellos_after_refusal, 0);
  EXPECT_TRUE(console.client.in_session());
  EXPECT_TRUE(server->session_is_current(session));
  // Controls and keepalives sent after the fault are all answered, and none refused.
  const std::uint64_t acknowledged = console.controls_acknowledged;
  console.run_for(milliseconds(500), milliseconds(50));
  EXPECT_GT(console.controls_acknowledged, acknowledged);
  EXPECT_EQ(console.controls_refused, 0u);
  EXPECT_EQ(console.keepalives_refused, 0u);
  report(row.label, console);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NetworkFaultsLinkTest,
    ::testing::Values(
        LinkFaultRow{"delay_200ms",
                     [](FaultProxy& proxy) { proxy.set_delay(milliseconds(200)); },
                     milliseconds(1000), false},
        // The console's side is closed; the server's side stays open and silent until its idle
        // limit, 2.5 s later, while the console is already back on a new connection.
        LinkFaultRow{"console_side_closed",
                     [](FaultProxy& proxy) { proxy.close_side(FaultProxy::Side::console); },
                     milliseconds(3500), true},
        LinkFaultRow{"cut_mid_frame_to_console",
                     [](FaultProxy& proxy) {
                       proxy.cut_after(10, FaultProxy::Direction::to_console);
                     },
                     milliseconds(1000), true},
        LinkFaultRow{"cut_mid_frame_to_server",
                     [](FaultProxy& proxy) {
                       proxy.cut_after(10, FaultProxy::Direction::to_server);
                     },
                     milliseconds(1000), true},
        // The server hears the console, the console hears nothing: after the dead-link time it
        // gives up on the connection and comes back once the link heals.
        LinkFaultRow{"one_way_to_console_dead",
                     [](FaultProxy& proxy) {
                       proxy.stop_forwarding(FaultProxy::Direction::to_console);
                     },
                     milliseconds(5500), true}),
    [](const auto& info) { return std::string(info.param.label); });

// The host's main thread stalls (no timer calls): keepalives are still answered, controls are
// acknowledged, and on the first tick afterwards they reach the host in order.
TEST_F(NetworkFaultsTest, HostMainThreadStalls) {
  FaultProxy proxy(port());
  FlakyConsole console(proxy.port());
  ASSERT_TRUE(console.attach(milliseconds(2000)));
  const auto stall = suite_or_soak(milliseconds(3000), milliseconds(10000));
  std::thread stalled([&] { on_main_thread([&] { std::this_thread::sleep_for(stall); }); });
  std::this_thread::sleep_for(milliseconds(100));  // the stall has begun

  console.run_for(stall - milliseconds(600), milliseconds(100));
  // The last moves before the stall ends: their order decides the host's fader.
  for (const std::int32_t value : {150, 90, 200}) {
    ChannelControlMessage control;
    control.track_index = 2;
    control.control = "gain";
    control.value = value;
    ASSERT_NE(console.client.send_channel_control(control), 0u);
    ++console.controls_sent;
  }
  console.run_for(milliseconds(300));
  stalled.join();
  // Runs after the first tick that follows the stall.
  EXPECT_EQ(host_fader(2), 200);
  console.run_for(milliseconds(500) + soak_remainder(stall), milliseconds(100));
  EXPECT_EQ(console.recoveries.size(), 0u);
  EXPECT_EQ(console.attaches, 1);
  EXPECT_EQ(console.keepalives_refused, 0u);
  EXPECT_EQ(console.controls_refused, 0u);
  EXPECT_EQ(console.controls_acknowledged, console.controls_sent);
  report("host stall " + std::to_string(as_ms(stall)) + " ms", console);
}

// A project switch while a console is connected: it stays connected and is told by a snapshot of
// the new project generation.
TEST_F(NetworkFaultsTest, ProjectSwitchWhileConnected) {
  FaultProxy proxy(port());
  FlakyConsole console(proxy.port());
  ASSERT_TRUE(console.attach(milliseconds(2000)));
  const std::uint64_t generation = console.first_snapshot->project_generation;
  on_main_thread([&] {
    const int index = host->add_project(sim::make_stress_project(12));
    host->switch_project(index);
  });
  const auto switched = Clock::now();
  while (console.client.latest_snapshot()->project_generation == generation &&
         Clock::now() - switched < milliseconds(3000)) {
    console.run_for(milliseconds(20));
  }
  EXPECT_GT(console.client.latest_snapshot()->project_generation, generation);
  EXPECT_EQ(console.client.latest_snapshot()->strips.size(), 12u);
  console.run_for(milliseconds(500) + soak_remainder(milliseconds(500)), milliseconds(100));
  EXPECT_EQ(console.attaches, 1);
  EXPECT_EQ(console.controls_refused, 0u);
  report("project switch", console);
}

// The extension is unloaded and loaded again while a console is connected: the console's
// connection is closed, its token is refused by the new server, it says hello again and is
// served; no thread or descriptor of the old server is left behind.
TEST_F(NetworkFaultsTest, UnloadAndReloadWhileConnected) {
  const std::uint16_t server_port = port();
  FaultProxy proxy(server_port);
  const int threads = settled_thread_count();
  const int descriptors = open_descriptor_count();
  FlakyConsole console(proxy.port());
  ASSERT_TRUE(console.attach(milliseconds(2000)));
  console.run_for(milliseconds(300), milliseconds(50));

  const auto unload = Clock::now();
  ASSERT_NO_FATAL_FAILURE(reload_server());
  while (console.attaches == 1 && Clock::now() - unload < milliseconds(10000)) {
    console.run_for(milliseconds(20), milliseconds(50));
  }
  ASSERT_EQ(console.attaches, 2);
  EXPECT_EQ(console.hellos_after_refusal, 1);
  EXPECT_EQ(console.client.session_id(), "session-1");  // the new server's first session
  measured("reload: served again " + std::to_string(as_ms(console.attached_at - unload)) +
           " ms after the unload");
  console.run_for(milliseconds(500) + soak_remainder(milliseconds(500)), milliseconds(50));
  EXPECT_EQ(console.controls_refused, 0u);
  report("unload and reload", console);
  console.client.close();
  ASSERT_TRUE(wait_until([&] { return proxy.open_links() == 0; }, milliseconds(2000)));
  EXPECT_TRUE(wait_until([&] { return thread_count() == threads; }, milliseconds(3000)))
      << thread_count() << " threads, " << threads << " before";
  EXPECT_TRUE(wait_until([&] { return open_descriptor_count() == descriptors; },
                         milliseconds(3000)))
      << open_descriptor_count() << " descriptors, " << descriptors << " before";
}

// A console that reads 20 KB/s while 128-strip snapshots change on every tick: the server keeps
// only the newest snapshot for it, so memory stays bounded, and stop still ends within 3 s.
TEST_F(NetworkFaultsTest, SlowConsoleWithBigSnapshotsChangingEveryTick) {
  on_main_thread([&] {
    const int index = host->add_project(sim::make_stress_project(128));
    host->switch_project(index);
  });
  FaultProxy proxy(port());
  FlakyConsole console(proxy.port());
  ASSERT_TRUE(console.attach(milliseconds(3000)));
  proxy.set_throttle(20 * 1024, FaultProxy::Direction::to_console);

  std::atomic<bool> moving{true};
  std::thread mover([&] {
    for (int step = 0; moving; ++step) {
      on_main_thread([&] { host->project().track(step % 128)->volume = 0.1 + (step % 50) / 60.0; });
    }
  });
  const auto run = suite_or_soak(milliseconds(3000), milliseconds(30000));
  console.run_for(milliseconds(1000));
  const std::size_t warm = resident_memory_bytes();
  const std::size_t bytes_before = proxy.forwarded_bytes(FaultProxy::Direction::to_console);
  const auto measuring = Clock::now();
  console.run_for(run - milliseconds(1000) + soak_remainder(run));
  const std::size_t after = resident_memory_bytes();
  const double rate = static_cast<double>(proxy.forwarded_bytes(FaultProxy::Direction::to_console) -
                                          bytes_before) /
                      std::chrono::duration<double>(Clock::now() - measuring).count();
  const auto stop_start = Clock::now();
  server->stop();
  const auto stop_took = Clock::now() - stop_start;
  moving = false;
  mover.join();
  measured("slow console: strips=" +
           std::to_string(console.client.latest_snapshot()->strips.size()) +
           " snapshots received=" + std::to_string(console.client.snapshots_received()) +
           " read at " + std::to_string(static_cast<int>(rate)) + " B/s" +
           " memory after warm-up=" + std::to_string(warm / 1024) + " KiB end=" +
           std::to_string(after / 1024) + " KiB, stop took " + std::to_string(as_ms(stop_took)) +
           " ms");
  EXPECT_LT(stop_took, milliseconds(3000));
  EXPECT_GE(console.client.snapshots_received(), 1u);
  EXPECT_LT(rate, 30.0 * 1024);  // the console really read slowly
  // A backlog of 128-strip snapshots would grow by megabytes a second.
  EXPECT_LT(after, warm + 24u * 1024 * 1024);
}

}  // namespace
}  // namespace tallywick::test
