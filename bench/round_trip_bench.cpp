// Round trips over loopback: the real NetworkServer and TrackPoller against the simulated host,
// whose timer runs on its own "main thread" at REAPER's 30 Hz, with the extension's hidden
// control surface registered so the host's announcements reach the poller.
//
// BM_GainRoundTrip: a console (ConsoleClient, which acknowledges every snapshot as it arrives)
// sends a "gain" channel_control with ack true and times its channel_control_ack and the first
// mixer_snapshot showing the new level. That snapshot is bounded by one timer period (the control
// waits for the next tick, which applies it and polls); the counters give p50 and p99 as ratios
// of the old bound, one period plus the connection's 10 ms readiness wait.
//
// BM_HostChangeRoundTrip: the other direction. A user changes a fader in the host at a random
// phase of the timer; the time until the console has read the snapshot showing it. With the
// announcements followed (the host tells the surfaces, the poller reads and publishes at once,
// the connection wakes) the goal is p50 <= 5 ms and p99 <= 10 ms; beside it the timer-only path
// (announcements ignored, as before) and a change the host never announces (polarity), which
// must still arrive within one timer period.
//
// BM_AcknowledgedControls counts acknowledged controls per second on one connection.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/served_stress_project.h"
#include "host/hidden_control_surface.h"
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
constexpr double kDesignBoundMs = 1000.0 / kTimerHz + 10.0;
constexpr int kRoundTripSamples = 100;
constexpr std::int32_t kTrack = 1;
constexpr auto kReplyTimeout = 2s;

// The host's main thread: runs the poller's tick on a fixed 30 Hz schedule, as REAPER's timer
// does, until destroyed, and between ticks the tasks posted to it at their time (a user's edit in
// the host). Whether the poller follows the host's announcements is set per benchmark.
class TimerThread {
 public:
  explicit TimerThread(tallywick::TrackPoller& poller)
      : poller_(poller), thread_([this] { loop(); }) {}
  ~TimerThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  void follow_announcements(bool follow) { follow_ = follow; }
  // Runs `task` on this thread at `when` (between two ticks, or at once when it is past).
  void post(Clock::time_point when, std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      task_ = std::move(task);
      task_time_ = when;
    }
    wake_.notify_all();
  }

 private:
  void loop() {
    try {
      auto next = Clock::now();
      std::unique_lock lock(mutex_);
      while (!stopping_) {
        const auto now = Clock::now();
        if (task_ && now >= task_time_) {
          const std::function<void()> task = std::move(task_);
          task_ = nullptr;
          lock.unlock();
          task();
          lock.lock();
          continue;
        }
        if (now >= next) {
          lock.unlock();
          poller_.set_host_changes_followed(follow_);
          poller_.poll_main_thread();
          lock.lock();
          next += kTimerPeriod;
          continue;
        }
        wake_.wait_until(lock, task_ ? std::min(next, task_time_) : next);
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "timer thread: %s\n", error.what());
    }
  }

  tallywick::TrackPoller& poller_;
  std::atomic<bool> follow_{true};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::function<void()> task_;
  Clock::time_point task_time_{};
  std::thread thread_;
};

void pass_on(void* poller, const tallywick::HostChange& change) {
  static_cast<tallywick::TrackPoller*>(poller)->note_host_change(change);
}

// The served project with the extension's hidden surface registered, and the timer, for the
// whole run. The timer runs only while the surface is registered: both touch the host.
struct LoopbackHost {
  LoopbackHost() {
    served.host.register_item("csurf_inst", surface.instance());
    timer = std::make_unique<TimerThread>(served.poller);
  }
  ~LoopbackHost() {
    timer.reset();
    served.host.register_item("-csurf_inst", surface.instance());
  }
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  tallywick::bench::ServedStressProject served{"tallywick-round-trip-bench", 8};
  tallywick::HiddenControlSurface surface{nullptr, &served.poller, &pass_on};
  std::unique_ptr<TimerThread> timer;
};

LoopbackHost* g_host = nullptr;

// A console in session that has seen its first snapshot.
bool join(tallywick::ConsoleClient& client) {
  if (!client.connect("127.0.0.1", g_host->served.server.bound_tcp_port(), 2000ms)) return false;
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
  state.counters["ack_p50_ms"] = tallywick::bench::percentile(ack_ms, 0.50);
  state.counters["ack_p99_ms"] = tallywick::bench::percentile(ack_ms, 0.99);
  state.counters["snap_p50_ms"] = tallywick::bench::percentile(snapshot_ms, 0.50);
  state.counters["snap_p99_ms"] = tallywick::bench::percentile(snapshot_ms, 0.99);
  // Goals: p50 <= 0.6 and p99 <= 1.1 of one timer period plus the 10 ms readiness wait.
  state.counters["snap_p50_ratio"] =
      tallywick::bench::percentile(snapshot_ms, 0.50) / kDesignBoundMs;
  state.counters["snap_p99_ratio"] =
      tallywick::bench::percentile(snapshot_ms, 0.99) / kDesignBoundMs;
}
BENCHMARK(BM_GainRoundTrip)
    ->Iterations(kRoundTripSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A change made in the host at a random phase of the timer, until the console shows it.
// Arguments: announcements followed (1) or ignored (0, the timer-only path); the change is the
// announced fader (0) or the unannounced polarity (1).
void BM_HostChangeRoundTrip(benchmark::State& state) {
  const bool followed = state.range(0) != 0;
  const bool announced_change = state.range(1) == 0;
  g_host->timer->follow_announcements(followed);
  tallywick::ConsoleClient client;
  if (!join(client)) {
    state.SkipWithError("no session with the server");
    return;
  }
  std::mt19937 random(followed ? 21u : 12u);
  std::uniform_int_distribution<long> phase_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(kTimerPeriod).count());
  tallywick::sim::Track& track = *g_host->served.host.project().track(kTrack);
  std::vector<double> shown_ms;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    const double volume = flip ? 0.5 : 0.25;
    const bool inverted = flip;
    const std::int32_t half_steps = tallywick::volume_to_half_steps(volume);
    std::atomic<Clock::rep> changed_at{0};
    // The user's edit, on the host's main thread, announced as the host announces a fader move.
    // The time is taken first: the snapshot may reach the console before the announcement
    // returns.
    g_host->timer->post(Clock::now() + std::chrono::microseconds(phase_us(random)), [&] {
      changed_at = Clock::now().time_since_epoch().count();
      if (announced_change) {
        track.volume = volume;
        g_host->served.host.surfaces().set_volume(track.handle(), volume, nullptr);
      } else {
        track.phase = inverted ? 1.0 : 0.0;
      }
    });
    const auto deadline = Clock::now() + kReplyTimeout;
    std::optional<Clock::time_point> shown_at;
    while (!shown_at && client.is_open() && Clock::now() < deadline) {
      client.receive(1ms);
      const auto now = Clock::now();
      if (changed_at == 0 || !client.latest_snapshot()) continue;
      const tallywick::StripView* strip = client.latest_snapshot()->strip_for_track(kTrack);
      if (strip == nullptr) continue;
      if (announced_change ? strip->volume_half_steps == half_steps : strip->inverted == inverted) {
        shown_at = now;
      }
    }
    if (!shown_at) {
      state.SkipWithError("no snapshot with the change");
      break;
    }
    const Clock::time_point changed{Clock::duration(changed_at.load())};
    shown_ms.push_back(Milliseconds(*shown_at - changed).count());
    state.SetIterationTime(std::chrono::duration<double>(*shown_at - changed).count());
  }
  g_host->timer->follow_announcements(true);
  state.counters["shown_p50_ms"] = tallywick::bench::percentile(shown_ms, 0.50);
  state.counters["shown_p99_ms"] = tallywick::bench::percentile(shown_ms, 0.99);
  // Followed and announced: goals p50 <= 5 ms and p99 <= 10 ms (ratios <= 1). Unannounced:
  // within one timer period (p99 ratio to the period <= 1).
  if (followed && announced_change) {
    state.counters["p50_goal_ratio"] = tallywick::bench::percentile(shown_ms, 0.50) / 5.0;
    state.counters["p99_goal_ratio"] = tallywick::bench::percentile(shown_ms, 0.99) / 10.0;
  } else {
    state.counters["p99_period_ratio"] =
        tallywick::bench::percentile(shown_ms, 0.99) / (1000.0 / kTimerHz);
  }
}
BENCHMARK(BM_HostChangeRoundTrip)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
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
  if (!host.served.ready()) {
    std::fprintf(stderr, "the server did not start on loopback\n");
    return 1;
  }
  g_host = &host;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_host = nullptr;
  return 0;
}
