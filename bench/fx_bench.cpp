// What one FX poll cycle costs beyond the host calls it has to make: a selected track with 8
// plug-ins of more than 128 parameters each, as a flat chain and as REAPER 7 containers holding
// them (8 rows: two containers and six plug-ins). The FX cycle's share of a tick is the tick with
// FX polling minus the same tick without it; it is compared with a loop that makes exactly the
// FX cycle's host calls (checked against the simulator's call counters). Goal: ratio <= 2 for
// both chains.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "fx/fx_mapping_cache.h"
#include "mixer/track_poller.h"
#include "sim/fx_catalogue.h"
#include "sim/fx_container.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using CallMap = std::map<std::string_view, std::uint64_t>;

// The host calls of one FX's row: its names, identity and, for a container, its items.
double bare_row_calls(const ReaperApi& api, MediaTrack* track, int fx, int& rows,
                      std::vector<int>& addresses) {
  double sink = 0.0;
  if (rows >= kMaxFxPerTrack) return sink;
  ++rows;
  addresses.push_back(fx);
  char listed[65] = {};
  sink += api.TrackFX_GetFXName(track, fx, listed, 64);
  char plugin[257] = {};
  sink += api.TrackFX_GetNamedConfigParm(track, fx, "fx_name", plugin, 256);
  sink += api.TrackFX_GetFXGUID(track, fx) != nullptr;
  if (rows >= kMaxFxPerTrack) return sink;
  char count_text[33] = {};
  if (!api.TrackFX_GetNamedConfigParm(track, fx, "container_count", count_text, 32)) return sink;
  const int count = std::atoi(count_text);
  for (int item = 0; item < count && rows < kMaxFxPerTrack; ++item) {
    char key[40] = {};
    std::snprintf(key, sizeof key, "container_item.%d", item);
    char address[33] = {};
    sink += api.TrackFX_GetNamedConfigParm(track, fx, key, address, 32);
    sink += bare_row_calls(api, track, std::atoi(address), rows, addresses);
  }
  return sink;
}

// The FX reading of one cycle, in the poller's order, with nothing kept but a checksum.
double bare_fx_calls(const ReaperApi& api, MediaTrack* track) {
  double sink = 0.0;
  int rows = 0;
  std::vector<int> addresses;
  const int top_level = api.TrackFX_GetCount(track);
  for (int i = 0; i < top_level && rows < kMaxFxPerTrack; ++i) {
    sink += bare_row_calls(api, track, i, rows, addresses);
  }
  for (const int fx : addresses) {
    sink += api.TrackFX_GetEnabled(track, fx);
    const int params = std::min(api.TrackFX_GetNumParams(track, fx), kMaxFxParams);
    for (int j = 0; j < params; ++j) {
      char name[65] = {};
      sink += api.TrackFX_GetParamName(track, fx, j, name, 64);
      sink += api.TrackFX_GetParamNormalized(track, fx, j);
      char text[65] = {};
      sink += api.TrackFX_GetFormattedParamValue(track, fx, j, text, 64);
      double step = 0.0;
      double small_step = 0.0;
      double large_step = 0.0;
      bool toggle = false;
      sink +=
          api.TrackFX_GetParameterStepSizes(track, fx, j, &step, &small_step, &large_step, &toggle);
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
  explicit FxSession(bool containers) {
    sim::Track& track = host.project().add_track("Strings");
    track.selected = 1.0;
    if (containers) {
      // [Bus{mixer, mixer, mixer}, mixer, Inner{mixer, mixer}]: 8 rows.
      auto bus = std::make_unique<sim::FxContainer>("Bus");
      for (int i = 0; i < 3; ++i) bus->add(sim::make_channel_mixer());
      auto inner = std::make_unique<sim::FxContainer>("Inner");
      for (int i = 0; i < 2; ++i) inner->add(sim::make_channel_mixer());
      track.fx.emplace_back().plugin = std::move(bus);
      track.fx.emplace_back().plugin = sim::make_channel_mixer();
      track.fx.emplace_back().plugin = std::move(inner);
    } else {
      for (int i = 0; i < kMaxFxPerTrack; ++i) {
        track.fx.emplace_back().plugin = sim::make_channel_mixer();
      }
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

void BM_FxPollCycle(benchmark::State& state, bool containers) {
  FxSession session(containers);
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

BENCHMARK_CAPTURE(BM_FxPollCycle, flat_chain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FxPollCycle, containers, true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
