// Round trip of a fader move over loopback: the real NetworkServer and TrackPoller against the
// simulated host, whose timer runs on its own "main thread" at REAPER's 30 Hz. A console
// (ConsoleClient, which acknowledges every snapshot as it arrives) sends a "gain" channel_control
// with ack true and times its channel_control_ack and the first mixer_snapshot showing the new
// level. That snapshot is bounded by one timer period (the control waits for the next tick, which
// applies it and polls) plus the connection's 10 ms readiness wait; the counters give p50 and p99
// as ratios of that bound. A second benchmark counts acknowledged controls per second on one
// connection.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/reaper_api.h"
#include "mixer/track_poller.h"
#include "net/network_server.h"
#include "protocol/protocol.h"
#include "sim/project_file.h"
#include "sim/simulated_host.h"
#include "tools/console_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kTimerHz = 30;
constexpr Clock::duration kTimerPeriod =
    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kTimerHz));
constexpr double kDesignBoundMs = 1000.0 / kTimerHz + 10.0;
constexpr int kRoundTripSamples = 100;
constexpr std::int32_t kTrack = 1;
constexpr auto kReplyTimeout = 2s;

// The host's main thread: runs the poller's tick on a fixed 30 Hz schedule, as REAPER's timer
// does, until destroyed.
class TimerThread {
 public:
  explicit TimerThread(tallywick::TrackPoller& poller)
      : poller_(poller), thread_([this] { loop(); }) {}
  ~TimerThread() {
    stopping_ = true;
    thread_.join();
  }
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

 private:
  void loop() {
    try {
      auto next = Clock::now();
      while (!stopping_) {
        poller_.poll_main_thread();
        next += kTimerPeriod;
        std::this_thread::sleep_until(next);
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "timer thread: %s\n", error.what());
    }
  }

  tallywick::TrackPoller& poller_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Host, poller, server on ephemeral loopback ports and the timer, for the whole run.
struct LoopbackHost {
  LoopbackHost()
      : data_directory(std::filesystem::temp_directory_path() /
                       ("tallywick-round-trip-bench-" +
                        std::to_string(Clock::now().time_since_epoch().count()))),
        host(tallywick::sim::make_stress_project(8)),
        server(data_directory, 0, 0) {
    std::filesystem::create_directories(data_directory);
    tallywick::ReaperApi api;
    api.resolve(&tallywick::sim::SimulatedHost::get_func);
    poller.set_api(api);
    server.set_track_poller(&poller);
    started = server.start();
    const auto deadline = Clock::now() + 2s;
    while (started && server.bound_tcp_port() == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    timer = std::make_unique<TimerThread>(poller);
  }
  ~LoopbackHost() {
    timer.reset();
    server.stop();
    std::error_code error;
    std::filesystem::remove_all(data_directory, error);
  }

  bool ready() const { return started && server.bound_tcp_port() != 0; }

  std::filesystem::path data_directory;
  tallywick::sim::SimulatedHost host;
  tallywick::TrackPoller poller;
  tallywick::NetworkServer server;
  bool started = false;
  std::unique_ptr<TimerThread> timer;
};

LoopbackHost* g_host = nullptr;

// A console in session that has seen its first snapshot.
bool join(tallywick::ConsoleClient& client) {
  if (!client.connect("127.0.0.1", g_host->server.bound_tcp_port(), 2000ms)) return false;
  if (!client.hello("round trip bench", tallywick::kProtocolVersion, 2000ms)) return false;
  const auto deadline = Clock::now() + kReplyTimeout;
  while (Clock::now() < deadline && client.is_open() && !client.latest_snapshot()) {
    client.receive(50ms);
  }
  return client.latest_snapshot().has_value();
}

tallywick::ChannelControlMessage gain_control(std::int32_t value) {
  tallywick::ChannelControlMessage control;
  control.track_index = kTrack;
  control.control = "gain";
  control.value = value;
  control.ack = true;
  return control;
}

bool shows_level(const tallywick::ConsoleClient& client, std::int32_t value) {
  if (!client.latest_snapshot()) return false;
  const tallywick::StripView* strip = client.latest_snapshot()->strip_for_track(kTrack);
  return strip != nullptr && strip->volume_half_steps == value;
}

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  const auto rank =
      static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(rank, samples.size() - 1)];
}

void BM_GainRoundTrip(benchmark::State& state) {
  tallywick::ConsoleClient client;
  if (!join(client)) {
    state.SkipWithError("no session with the server");
    return;
  }
  std::vector<double> ack_ms;
  std::vector<double> snapshot_ms;
  std::int32_t value = 200;
  int sample = 0;
  for (auto _ : state) {
    // Spread the sends over the timer's phase instead of locking onto it.
    std::this_thread::sleep_for(std::chrono::milliseconds((sample++ * 7) % 33));
    value = value == 200 ? 210 : 200;
    const auto sent_at = Clock::now();
    const std::uint64_t seq = client.send_channel_control(gain_control(value));
    if (seq == 0) {
      state.SkipWithError("send failed");
      break;
    }
    std::optional<Clock::time_point> acked_at;
    std::optional<Clock::time_point> shown_at;
    const auto deadline = sent_at + kReplyTimeout;
    while ((!acked_at || !shown_at) && client.is_open() && Clock::now() < deadline) {
      const auto message = client.receive(5ms);
      const auto now = Clock::now();
      if (!message) continue;
      if (message->type == "channel_control_ack" && message->seq == seq) {
        if (!message->field("accepted").as_bool(false)) break;
        acked_at = now;
      }
      if (tallywick::is_snapshot_type(message->type) && !shown_at && shows_level(client, value)) {
        shown_at = now;
      }
    }
    if (!acked_at || !shown_at) {
      state.SkipWithError("no accepted ack or no snapshot with the new level");
      break;
    }
    ack_ms.push_back(Milliseconds(*acked_at - sent_at).count());
    snapshot_ms.push_back(Milliseconds(*shown_at - sent_at).count());
    state.SetIterationTime(std::chrono::duration<double>(*shown_at - sent_at).count());
  }
  state.counters["ack_p50_ms"] = percentile(ack_ms, 0.50);
  state.counters["ack_p99_ms"] = percentile(ack_ms, 0.99);
  state.counters["snap_p50_ms"] = percentile(snapshot_ms, 0.50);
  state.counters["snap_p99_ms"] = percentile(snapshot_ms, 0.99);
  // Goals: p50 <= 0.6 and p99 <= 1.1 of one timer period plus the 10 ms readiness wait.
  state.counters["snap_p50_ratio"] = percentile(snapshot_ms, 0.50) / kDesignBoundMs;
  state.counters["snap_p99_ratio"] = percentile(snapshot_ms, 0.99) / kDesignBoundMs;
}
BENCHMARK(BM_GainRoundTrip)
    ->Iterations(kRoundTripSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Acknowledged controls per second on one connection: `window` controls sent back to back, then
// their acks read (snapshots in between are acknowledged by the client as they come).
void BM_AcknowledgedControls(benchmark::State& state) {
  const auto window = static_cast<int>(state.range(0));
  tallywick::ConsoleClient client;
  if (!join(client)) {
    state.SkipWithError("no session with the server");
    return;
  }
  std::int64_t acknowledged = 0;
  std::int32_t value = 100;
  const auto started_at = Clock::now();
  for (auto _ : state) {
    std::uint64_t last_seq = 0;
    for (int i = 0; i < window; ++i) {
      value = value >= 230 ? 100 : value + 1;
      last_seq = client.send_channel_control(gain_control(value));
      if (last_seq == 0) break;
    }
    if (last_seq == 0) {
      state.SkipWithError("send failed");
      break;
    }
    int pending = window;
    const auto deadline = Clock::now() + kReplyTimeout;
    while (pending > 0 && client.is_open() && Clock::now() < deadline) {
      const auto message = client.receive(50ms);
      if (!message || message->type != "channel_control_ack") continue;
      if (!message->field("accepted").as_bool(false)) break;
      --pending;
      ++acknowledged;
    }
    if (pending > 0) {
      state.SkipWithError("acks missing or refused");
      break;
    }
  }
  state.counters["acked_per_s"] =
      benchmark::Counter(static_cast<double>(acknowledged), benchmark::Counter::kIsRate);
  // Goal: at least 20,000 acknowledged controls per second.
  const double seconds = std::chrono::duration<double>(Clock::now() - started_at).count();
  state.counters["goal_ratio"] =
      seconds > 0.0 ? static_cast<double>(acknowledged) / seconds / 20000.0 : 0.0;
}
BENCHMARK(BM_AcknowledgedControls)
    ->Arg(1)
    ->Iterations(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AcknowledgedControls)
    ->Arg(32)
    ->Iterations(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  LoopbackHost host;
  if (!host.ready()) {
    std::fprintf(stderr, "the server did not start on loopback\n");
    return 1;
  }
  g_host = &host;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_host = nullptr;
  return 0;
}
