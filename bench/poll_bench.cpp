// What one snapshot poll costs beyond the host calls it has to make. Each benchmark times one
// poll tick on a project of 16, 128 or 1,000 tracks, then times a loop that makes exactly the
// host calls of that tick (checked against the simulator's call counters) and reports the ratio
// (goal: <= 2, and a tick cost that grows linearly with the tracks), and the heap allocations of
// one tick. The held-session benchmark times the extension's whole timer tick while a console's
// session is held for its reconnect, the server's check included: the timer keeps polling then.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "bench/allocation_counter.h"
#include "bench/host_call_counters.h"
#include "mixer/track_poller.h"
#include "net/network_server.h"
#include "sim/project_file.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

constexpr int kMovedTrack = 5;

double read_flag(const ReaperApi& api, MediaTrack* track, const char* key) {
  return api.GetMediaTrackInfo_Value(track, key);
}

// The host calls of one poll cycle, in the tick's order, with nothing kept but a checksum.
double bare_host_calls(const ReaperApi& api) {
  double sink = 0.0;
  sink += api.EnumProjects(-1, nullptr, 0) != nullptr;
  // Once for the touch questions, once for the transport.
  sink += api.GetPlayStateEx(nullptr) + api.GetPlayStateEx(nullptr);
  if (MediaTrack* master = api.GetMasterTrack(nullptr)) {
    // The master's fader as the mixer shows it, like every strip's.
    double volume = 0.0;
    double pan = 0.0;
    sink += api.GetTrackUIVolPan(master, &volume, &pan) + volume;
    sink += read_flag(api, master, "B_MUTE") + read_flag(api, master, "I_SELECTED");
  }

  int visible[kMaxChannelSlots * 2];
  int visible_count = 0;
  int selected = -1;
  const int count = api.CountTracks(nullptr);
  for (int i = 0; i < count; ++i) {
    MediaTrack* track = api.GetTrack(nullptr, i);
    if (track == nullptr || read_flag(api, track, "B_SHOWINMIXER") == 0.0) continue;
    if (visible_count < static_cast<int>(std::size(visible))) visible[visible_count++] = i;
    if (selected < 0 && read_flag(api, track, "I_SELECTED") != 0.0) selected = i;
  }

  const int slots = std::min(visible_count, static_cast<int>(kMaxChannelSlots));
  for (int k = 0; k < slots; ++k) {
    MediaTrack* track = api.GetTrack(nullptr, visible[k]);
    char name[64] = {};
    sink += api.GetTrackName(track, name, 64);
    double volume = 0.0;
    double pan = 0.0;
    sink += api.GetTrackUIVolPan(track, &volume, &pan) + volume + pan;
    sink += read_flag(api, track, "B_MUTE") + read_flag(api, track, "I_SOLO") +
            read_flag(api, track, "I_AUTOMODE") + read_flag(api, track, "B_PHASE") +
            read_flag(api, track, "I_RECARM");
    int r = 0;
    int g = 0;
    int b = 0;
    if (const int native = api.GetTrackColor(track)) api.ColorFromNative(native, &r, &g, &b);
    sink += r + read_flag(api, track, "B_MAINSEND");
    // The strip's identity beside its position.
    sink += api.GetTrackGUID(track) != nullptr;
    if (visible[k] != selected) continue;

    const int sends = std::min(api.GetTrackNumSends(track, 0), 16);
    if (sends <= 0) continue;
    const int hardware = api.GetTrackNumSends(track, 1);
    for (int j = 0; j < sends; ++j) {
      char send_name[64] = {};
      sink += api.GetTrackSendName(track, hardware + j, send_name, 64);
      double level = 1.0;
      double send_pan = 0.0;
      api.GetTrackSendUIVolPan(track, hardware + j, &level, &send_pan);
      bool muted = false;
      api.GetTrackSendUIMute(track, hardware + j, &muted);
      sink += level + send_pan + muted;
      void* destination = api.GetSetTrackSendInfo(track, 0, j, "P_DESTTRACK", nullptr);
      if (destination == nullptr) continue;
      sink += api.GetTrackGUID(static_cast<MediaTrack*>(destination)) != nullptr;
      if (const int native = api.GetTrackColor(static_cast<MediaTrack*>(destination))) {
        api.ColorFromNative(native, &r, &g, &b);
        sink += g;
      }
    }
  }
  return sink;
}

struct PollSession {
  explicit PollSession(int tracks) : host(sim::make_stress_project(tracks)) {
    api.resolve(&sim::SimulatedHost::get_func);
    poller->set_api(api);
    tick();
  }
  void tick() {
    now += 30ms;  // past the 25 ms gate: every tick is a full poll cycle
    poller->poll_main_thread(now);
  }

  sim::SimulatedHost host;
  ReaperApi api;
  std::unique_ptr<TrackPoller> poller = std::make_unique<TrackPoller>();
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

// The extension's timer tick: it polls while the server keeps the mixer fresh.
void timer_tick(const NetworkServer& server, PollSession& session) {
  if (server.keeps_mixer_fresh() || session.poller->has_queued_commands()) session.tick();
}

void run(benchmark::State& state, bool move_fader, const NetworkServer* held = nullptr) {
  PollSession session(static_cast<int>(state.range(0)));
  sim::Track& moved = *session.host.project().track(kMovedTrack);
  auto change_host = [&, flip = false]() mutable {
    if (!move_fader) return;
    flip = !flip;
    moved.volume = flip ? 0.5 : 0.25;
  };

  // The replay must make the very calls of a tick, function by function.
  session.host.calls().reset();
  session.tick();
  const auto tick_calls = session.host.calls().nonzero();
  const std::uint64_t calls_per_tick = session.host.calls().total();
  session.host.calls().reset();
  benchmark::DoNotOptimize(bare_host_calls(session.api));
  if (session.host.calls().nonzero() != tick_calls) {
    state.SkipWithError("the bare loop does not make the tick's host calls");
    return;
  }

  const std::uint64_t revision_before = session.poller->revision();
  // Processor time, not wall time: the machine is shared and the ratio must not depend on load.
  const std::uint64_t allocations_before = bench::allocations();
  const std::clock_t tick_start = std::clock();
  for (auto _ : state) {
    change_host();
    if (held != nullptr) {
      timer_tick(*held, session);
    } else {
      session.tick();
    }
  }
  const std::clock_t tick_time = std::clock() - tick_start;
  state.counters["allocs_per_tick"] =
      static_cast<double>(bench::allocations() - allocations_before) /
      static_cast<double>(state.iterations());
  const std::uint64_t published = session.poller->revision() - revision_before;
  const auto expected = move_fader ? static_cast<std::uint64_t>(state.iterations()) : 0u;
  if (published != expected) {
    state.SkipWithError("the ticks did not publish as expected");
    return;
  }

  const std::clock_t bare_start = std::clock();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    change_host();
    benchmark::DoNotOptimize(bare_host_calls(session.api));
  }
  const std::clock_t bare_time = std::clock() - bare_start;

  bench::report_tick_against_bare(state, calls_per_tick, tick_time, bare_time);
}

void BM_PollTickUnchanged(benchmark::State& state) { run(state, false); }
void BM_PollTickOneFaderMoved(benchmark::State& state) { run(state, true); }
// A console's session ended a moment ago and is held for its reconnect; the host moves a fader.
void BM_TimerTickSessionHeld(benchmark::State& state) {
  NetworkServer server("", 0, 0);
  server.set_reconnect_hold(std::chrono::hours(1));  // held for the whole run
  const NetworkServer::SessionSnapshot session = server.start_new_session("bench console");
  server.mark_disconnected(session.session_id, session.attachment);
  if (!server.keeps_mixer_fresh()) {
    state.SkipWithError("the session is not held");
    return;
  }
  run(state, true, &server);
}

BENCHMARK(BM_PollTickUnchanged)->Arg(16)->Arg(128)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollTickOneFaderMoved)->Arg(16)->Arg(128)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimerTickSessionHeld)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
