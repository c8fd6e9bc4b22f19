// What following the host's announcements costs the main thread while automation plays: 128
// tracks in read mode with moving volume and pan envelopes and an automated FX parameter each,
// the transport playing, the console showing FX. Every host cycle (30 a second) the simulated host
// runs automation and tells the surfaces every automated control's value, moved or not; the FX
// automation is played by a host timer registered before the extension's, which announces each
// FX parameter as the host does. Then the extension's timer ticks the poller.
//
// BM_AutomationPlayback/0 is the timer-only path (the extension's surface hears the
// announcements and ignores them), /1 follows them. Both run in one program run; the second
// reports main-thread processor time per second of host time as a ratio to the first (goal:
// <= 1.1), and snapshots published against changes seen (goal: published <= changes; a change
// seen is an announced value that differs from the one announced before for that control).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <utility>

#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"
#include "mixer/track_poller.h"
#include "sim/automation.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_slot_params.h"
#include "sim/project_file.h"
#include "sim/simulated_host.h"
#include "sim/transport.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

constexpr int kTracks = 128;
constexpr int kCyclesPerSecond = 30;
constexpr int kSeconds = 10;
constexpr int kIterations = 3;

double thread_cpu_seconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
#else
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

std::unique_ptr<sim::Project> make_automated_project() {
  auto project = sim::make_stress_project(kTracks);
  for (int i = 0; i < kTracks; ++i) {
    sim::Track& track = *project->track(i);
    track.automation_mode = sim::kAutomationRead;
    // Envelopes that move all the time, each track at its own pace: a point every 0.25 s for
    // all the host time the iterations play.
    for (int point = 0; point <= 4 * kSeconds * kIterations + 4; ++point) {
      const double time = point * 0.25 + (i % 7) * 0.01;
      track.volume_automation.envelope.add(time, point % 2 == 0 ? 0.25 : 1.0);
      track.pan_automation.envelope.add(time, point % 2 == 0 ? -0.5 : 0.5);
    }
    sim::FxSlot compressor;
    compressor.plugin = std::make_unique<sim::ReaComp>();
    track.fx.push_back(std::move(compressor));
  }
  return project;
}

// One playing project and the poller, as the extension has them.
struct Playback {
  Playback() : host(make_automated_project()) {
    host.clock().set(0.0);
    host.run_command(sim::kCommandPlay);
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
    poller.set_fx_polling_enabled(true);
    host.register_item("timer", reinterpret_cast<void*>(&play_fx_automation));
    host.register_item("timer", reinterpret_cast<void*>(&extension_timer));
    host.register_item("csurf_inst", surface.instance());
  }
  ~Playback() { host.register_item("-csurf_inst", surface.instance()); }

  static void play_fx_automation();
  static void extension_timer();
  static void heard(void* context, const HostChange& change);

  sim::SimulatedHost host;
  ReaperApi api;
  TrackPoller poller;
  HiddenControlSurface surface{nullptr, this, &heard};
  TrackPoller::TimePoint now{std::chrono::hours(1)};
  bool followed = false;
  // The last announced value of each control, to count the changes among the announcements.
  std::map<std::pair<MediaTrack*, int>, double> announced;
  std::uint64_t changes_seen = 0;
};

Playback* g_playback = nullptr;

// The host's FX automation: each track's first FX parameter follows a slow sine, announced on
// every cycle whether it moved or not.
void Playback::play_fx_automation() {
  Playback& playback = *g_playback;
  const double time = playback.host.clock().now();
  sim::Project& project = playback.host.project();
  for (int i = 0; i < project.track_count(); ++i) {
    sim::Track& track = *project.track(i);
    if (track.fx.empty()) continue;
    // Steps of 1/64: some cycles move it, some do not.
    double value = std::round((0.5 + 0.4 * std::sin(time * 2.0 + i)) * 64.0) / 64.0;
    sim::set_slot_param_normalized(track.fx[0], 0, value);
    int fx_and_param = 0;  // FX 0, parameter 0
    playback.host.surfaces().extended(sim::kSurfaceExtSetFxParam, track.handle(), &fx_and_param,
                                      &value);
  }
}

void Playback::extension_timer() {
  Playback& playback = *g_playback;
  playback.poller.set_host_changes_followed(playback.followed);
  playback.poller.poll_main_thread(playback.now);
}

void Playback::heard(void* context, const HostChange& change) {
  auto& playback = *static_cast<Playback*>(context);
  int control = static_cast<int>(change.kind);
  if (change.kind == HostChangeKind::fx_param) control = 100 + change.index * 1000 + change.param;
  auto [entry, inserted] = playback.announced.try_emplace({change.track, control}, change.value);
  if (!inserted && !(entry->second == change.value)) {
    ++playback.changes_seen;
    entry->second = change.value;
  } else if (inserted) {
    ++playback.changes_seen;
  }
  playback.poller.note_host_change(change, playback.now);
}

double g_timer_only_cpu_per_second = 0.0;

void BM_AutomationPlayback(benchmark::State& state) {
  Playback playback;
  g_playback = &playback;
  playback.followed = state.range(0) != 0;
  const auto cycle = std::chrono::duration_cast<TrackPoller::Clock::duration>(
      std::chrono::duration<double>(1.0 / kCyclesPerSecond));
  // Warm up: the first cycle publishes everything.
  playback.host.run_timers();

  double cpu = 0.0;
  std::uint64_t host_seconds = 0;
  std::uint64_t published = 0;
  std::uint64_t changes = 0;
  std::uint64_t cycles = 0;
  for (auto _ : state) {
    const std::uint64_t cycles_before = playback.poller.cycles();
    const std::uint64_t revision_before = playback.poller.revision();
    const std::uint64_t changes_before = playback.changes_seen;
    const double started = thread_cpu_seconds();
    for (int i = 0; i < kCyclesPerSecond * kSeconds; ++i) {
      playback.host.clock().advance(1.0 / kCyclesPerSecond);
      playback.now += cycle;
      playback.host.run_timers();
    }
    cpu += thread_cpu_seconds() - started;
    host_seconds += kSeconds;
    published += playback.poller.revision() - revision_before;
    changes += playback.changes_seen - changes_before;
    cycles += playback.poller.cycles() - cycles_before;
  }
  g_playback = nullptr;

  const double cpu_per_second = cpu / static_cast<double>(host_seconds);
  state.counters["main_ms_per_s"] = cpu_per_second * 1000.0;
  state.counters["published_per_s"] =
      static_cast<double>(published) / static_cast<double>(host_seconds);
  state.counters["cycles_per_s"] = static_cast<double>(cycles) / static_cast<double>(host_seconds);
  state.counters["changes_per_s"] =
      static_cast<double>(changes) / static_cast<double>(host_seconds);
  state.counters["published_per_change"] =
      changes > 0 ? static_cast<double>(published) / static_cast<double>(changes) : 0.0;
  if (!playback.followed) {
    g_timer_only_cpu_per_second = cpu_per_second;
  } else if (g_timer_only_cpu_per_second > 0.0) {
    // Goal: <= 1.1.
    state.counters["main_ratio_to_timer_only"] = cpu_per_second / g_timer_only_cpu_per_second;
  }
}
BENCHMARK(BM_AutomationPlayback)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
