// How soon a console that comes back sees the mixer: the real NetworkServer and TrackPoller
// against the simulated host, whose timer runs on its own "main thread" at REAPER's 30 Hz and
// polls when the extension's timer does. A console closes its connection, waits a moment (spread
// over the timer's phase), connects again and says hello (a new session) or reconnect (the same
// one); each sample is the time from sending that message to the arrival of the first snapshot.
// The counters give p50 and p99 in milliseconds.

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

#include "bench/served_stress_project.h"
#include "mixer/track_poller.h"
#include "net/network_server.h"
#include "protocol/protocol.h"
#include "tools/console_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kTimerHz = 30;
constexpr Clock::duration kTimerPeriod =
    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kTimerHz));
constexpr int kSamples = 100;
constexpr auto kReplyTimeout = 3s;

// The host's main thread: REAPER's 30 Hz timer with the extension's rule for when it polls.
class TimerThread {
 public:
  TimerThread(tallywick::TrackPoller& poller, tallywick::NetworkServer& server)
      : poller_(poller), server_(server), thread_([this] { loop(); }) {}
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
        if (server_.keeps_mixer_fresh() || poller_.has_queued_commands()) {
          poller_.poll_main_thread();
        }
        next += kTimerPeriod;
        std::this_thread::sleep_until(next);
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "timer thread: %s\n", error.what());
    }
  }

  tallywick::TrackPoller& poller_;
  tallywick::NetworkServer& server_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The served project and the host's timer, for one benchmark run.
struct LoopbackHost {
  tallywick::bench::ServedStressProject served{"tallywick-first-snapshot-bench", 16};
  TimerThread timer{served.poller, served.server};
};

// Milliseconds from `sent_at` to the first snapshot; nothing when none came.
std::optional<double> first_snapshot_after(tallywick::ConsoleClient& client,
                                           Clock::time_point sent_at) {
  while (client.is_open() && Clock::now() - sent_at < kReplyTimeout) {
    const auto message = client.receive(1ms);
    if (message && tallywick::is_snapshot_type(message->type)) {
      return Milliseconds(Clock::now() - sent_at).count();
    }
  }
  return std::nullopt;
}

void run(benchmark::State& state, bool reconnect) {
  LoopbackHost loopback;
  const std::uint16_t port = loopback.served.server.bound_tcp_port();
  tallywick::ConsoleClient client;
  if (port == 0 || !client.connect("127.0.0.1", port, 2000ms) ||
      !client.hello("first snapshot bench", tallywick::kProtocolVersion, 2000ms) ||
      !first_snapshot_after(client, Clock::now())) {
    state.SkipWithError("no session with the server");
    return;
  }
  std::vector<double> delays;
  int sample = 0;
  for (auto _ : state) {
    client.close();
    // The server notices the close within its 10 ms readiness wait; the console comes back
    // 20 to 120 ms later, spread over the timer's phase.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + (sample++ * 37) % 100));
    if (!client.connect("127.0.0.1", port, 2000ms)) {
      state.SkipWithError("connect failed");
      break;
    }
    const auto sent_at = Clock::now();
    const bool attached =
        reconnect
            ? client
                  .reconnect("first snapshot bench", client.session_id(), client.reconnect_token(),
                             2000ms)
                  .has_value()
            : client.hello("first snapshot bench", tallywick::kProtocolVersion, 2000ms).has_value();
    const std::optional<double> delay =
        attached && client.in_session() ? first_snapshot_after(client, sent_at) : std::nullopt;
    if (!delay) {
      state.SkipWithError("no first snapshot");
      break;
    }
    delays.push_back(*delay);
    state.SetIterationTime(*delay / 1000.0);
  }
  state.counters["p50_ms"] = tallywick::bench::percentile(delays, 0.50);
  state.counters["p99_ms"] = tallywick::bench::percentile(delays, 0.99);
}

void BM_FirstSnapshotAfterHello(benchmark::State& state) { run(state, false); }
void BM_FirstSnapshotAfterReconnect(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_FirstSnapshotAfterHello)
    ->Iterations(kSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSnapshotAfterReconnect)
    ->Iterations(kSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
