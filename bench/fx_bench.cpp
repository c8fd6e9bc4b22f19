// What one FX poll cycle costs beyond the host calls it has to make: a selected track with 8
// plug-ins of more than 128 parameters each. The FX cycle's share of a tick is the tick with FX
// polling minus the same tick without it; it is compared with a loop that makes exactly the FX
// cycle's host calls (checked against the simulator's call counters). Goal: ratio <= 2.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string_view>

#include "fx/fx_mapping_cache.h"
#include "mixer/track_poller.h"
#include "sim/fx_catalogue.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using CallMap = std::map<std::string_view, std::uint64_t>;

// The FX reading of one cycle, in the poller's order, with nothing kept but a checksum.
double bare_fx_calls(const ReaperApi& api, MediaTrack* track) {
  double sink = 0.0;
  const int fx_count = std::min(api.TrackFX_GetCount(track), kMaxFxPerTrack);
  for (int i = 0; i < fx_count; ++i) {
    char fx_name[65] = {};
    sink += api.TrackFX_GetFXName(track, i, fx_name, 64);
    sink += api.TrackFX_GetEnabled(track, i);
    const int params = std::min(api.TrackFX_GetNumParams(track, i), kMaxFxParams);
    for (int j = 0; j < params; ++j) {
      char name[65] = {};
      sink += api.TrackFX_GetParamName(track, i, j, name, 64);
      sink += api.TrackFX_GetParamNormalized(track, i, j);
      char text[65] = {};
      sink += api.TrackFX_GetFormattedParamValue(track, i, j, text, 64);
      double step = 0.0;
      double small_step = 0.0;
      double large_step = 0.0;
      bool toggle = false;
      sink += api.TrackFX_GetParameterStepSizes(track, i, j, &step, &small_step, &large_step,
                                                &toggle);
    }
  }
  return sink;
}

CallMap calls_of(const sim::SimulatedHost& host) {
  CallMap map;
  for (const auto& [name, count] : host.calls().nonzero()) map[name] = count;
  return map;
}

// Per function, the calls of `with` beyond those of `without`.
CallMap difference(const CallMap& with, const CallMap& without) {
  CallMap map;
  for (const auto& [name, count] : with) {
    const auto found = without.find(name);
    const std::uint64_t base = found == without.end() ? 0 : found->second;
    if (count != base) map[name] = count - base;
  }
  return map;
}

struct FxSession {
  FxSession() {
    sim::Track& track = host.project().add_track("Strings");
    track.selected = 1.0;
    for (int i = 0; i < kMaxFxPerTrack; ++i) {
      sim::FxSlot slot;
      slot.plugin = sim::make_channel_mixer();
      track.fx.push_back(std::move(slot));
    }
    api.resolve(&sim::SimulatedHost::get_func);
    poller->set_api(api);
  }
  // Every tick is a snapshot cycle and, while polling is on, an FX poll cycle.
  void tick() {
    now += 150ms;
    poller->poll_main_thread(now);
  }
  MediaTrack* track() { return host.project().track(0)->handle(); }

  sim::SimulatedHost host;
  ReaperApi api;
  std::unique_ptr<TrackPoller> poller = std::make_unique<TrackPoller>();
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

// Processor time of `iterations` runs of `body`: the machine is shared.
template <typename Body>
std::clock_t time_of(benchmark::IterationCount iterations, Body body) {
  const std::clock_t start = std::clock();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) body();
  return std::clock() - start;
}

void BM_FxPollCycle(benchmark::State& state) {
  FxSession session;
  session.tick();  // the first cycle publishes; measure steady ones

  session.host.calls().reset();
  session.tick();
  const CallMap plain = calls_of(session.host);
  session.poller->set_fx_polling_enabled(true);
  session.tick();
  session.host.calls().reset();
  session.tick();
  const CallMap with_fx = calls_of(session.host);
  session.host.calls().reset();
  benchmark::DoNotOptimize(bare_fx_calls(session.api, session.track()));
  const CallMap bare = calls_of(session.host);
  if (difference(with_fx, plain) != bare) {
    state.SkipWithError("the bare loop does not make the FX cycle's host calls");
    return;
  }
  std::uint64_t fx_calls = 0;
  for (const auto& entry : bare) fx_calls += entry.second;

  const std::uint64_t revision = session.poller->revision();
  std::clock_t fx_time = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    session.tick();
    fx_time += std::clock() - start;
  }
  if (session.poller->revision() != revision) {
    state.SkipWithError("an unchanged chain was published");
    return;
  }
  session.poller->set_fx_polling_enabled(false);
  const std::clock_t plain_time = time_of(state.iterations(), [&] { session.tick(); });
  const std::clock_t bare_time = time_of(state.iterations(), [&] {
    benchmark::DoNotOptimize(bare_fx_calls(session.api, session.track()));
  });

  const double per_cycle = 1e9 / CLOCKS_PER_SEC / static_cast<double>(state.iterations());
  const double fx_share = static_cast<double>(fx_time - plain_time);
  state.counters["fx_host_calls"] = static_cast<double>(fx_calls);
  state.counters["fx_cycle_ns"] = fx_share * per_cycle;
  state.counters["bare_ns"] = static_cast<double>(bare_time) * per_cycle;
  state.counters["ratio"] = fx_share / static_cast<double>(bare_time);
}

BENCHMARK(BM_FxPollCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
