// What a console's commands and meters cost the extension.
//
// Resolution: the parse of a control's frame with and without resolving the control against the
// snapshots its console may hold. Goal: ratio <= 1.2.
//
// Queueing: one fader move queued (merged into the waiting move, as a fast fader does) against
// parsing the channel_control frame it arrives in. Goal: queueing well under the parse.
//
// Metering: one VU poll of 128 subscribed tracks plus the master and the selected track, timed
// as a poller tick, then a loop that makes exactly the host calls of that tick (checked against
// the simulator's call counters); the ratio is reported. Goal: ratio <= 2. Each timed tick is
// preceded by a subscription change (included in the time), which forces the meter read inside a
// tick whose snapshot poll is gated, and makes every poll publish: the expensive case.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "bench/host_call_counters.h"
#include "mixer/track_poller.h"
#include "protocol/protocol.h"
#include "sim/project_file.h"
#include "sim/simulated_host.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

constexpr int kTracks = 128;

const std::string kControlFrame =
    R"({"type":"channel_control","seq":4711,"payload":{"session_id":"session-1",)"
    R"("track_index":12,"control":"gain","value":231,"ack":false}})";

void BM_ParseChannelControl(benchmark::State& state) {
  for (auto _ : state) {
    auto message = parse_channel_control(kControlFrame);
    benchmark::DoNotOptimize(message);
  }
}

void BM_QueueFaderMove(benchmark::State& state) {
  TrackPoller poller;
  ChannelControl fader;
  fader.track_index = 12;
  fader.control = "gain";
  for (auto _ : state) {
    fader.value = fader.value == 260 ? 0 : fader.value + 1;
    benchmark::DoNotOptimize(poller.queue_control(fader));
  }
}

// Parsing the frame and resolving its control against the two snapshots a console may hold (128
// strips each, the acknowledged one and the one in flight), as the connection thread does for
// every control. Goal: at most 1.2x the parse alone.
void BM_ParseAndResolveChannelControl(benchmark::State& state) {
  auto targets = std::make_shared<SnapshotTargets>();
  targets->generation = 1;
  for (int index = 0; index < kTracks; ++index) {
    TrackTargets& entry = targets->tracks.emplace_back();
    entry.track_index = index;
    entry.track.track = reinterpret_cast<MediaTrack*>(static_cast<std::uintptr_t>(0x1000 + index));
    entry.track.generation = 1;
    entry.track.has_guid = true;
    entry.track.guid = Guid{static_cast<unsigned int>(index), 0, 0, {}};
  }
  const HeldTargets acknowledged{targets, true};
  const HeldTargets in_flight{targets, true};
  const HeldTargets* const held[2] = {&acknowledged, &in_flight};
  for (auto _ : state) {
    auto message = parse_channel_control(kControlFrame);
    ControlTarget target;
    benchmark::DoNotOptimize(resolve_control_target(*message, held, target));
    benchmark::DoNotOptimize(target);
  }
}

BENCHMARK(BM_ParseChannelControl);
BENCHMARK(BM_ParseAndResolveChannelControl);
BENCHMARK(BM_QueueFaderMove);

double read_flag(const ReaperApi& api, MediaTrack* track, const char* key) {
  return api.GetMediaTrackInfo_Value(track, key);
}

// The first running FX that reports a gain reduction, ReaComp before any other; every running
// FX is asked whether it is a container (none of this project's are).
double bare_compressor_scan(const ReaperApi& api, MediaTrack* track) {
  if (api.GetMediaTrackInfo_Value(track, "I_FXEN") == 0.0) return 0.0;
  double sink = 0.0;
  bool other_asked = false;
  const int count = api.TrackFX_GetCount(track);
  for (int fx = 0; fx < count; ++fx) {
    if (!api.TrackFX_GetEnabled(track, fx) || api.TrackFX_GetOffline(track, fx)) continue;
    char name[128] = {};
    const bool named = api.TrackFX_GetNamedConfigParm(track, fx, "fx_name", name, 128);
    char reduction[64] = {};
    if (named && std::strstr(name, "ReaComp (Cockos)") != nullptr) {
      if (api.TrackFX_GetNamedConfigParm(track, fx, "GainReduction_dB", reduction, 64)) {
        return sink + reduction[0];
      }
    } else if (!other_asked) {
      other_asked = true;
      sink += api.TrackFX_GetNamedConfigParm(track, fx, "GainReduction_dB", reduction, 64);
    }
    char items[16] = {};
    sink += api.TrackFX_GetNamedConfigParm(track, fx, "container_count", items, 16);
  }
  return sink;
}

// The host calls of one metering tick (project check and VU poll), with only a checksum kept.
double bare_vu_calls(const ReaperApi& api, const std::vector<std::int32_t>& indices) {
  double sink = api.EnumProjects(-1, nullptr, 0) != nullptr;
  sink += api.GetPlayStateEx(nullptr);
  MediaTrack* master = api.GetMasterTrack(nullptr);
  sink += read_flag(api, master, "I_SELECTED");
  const int count = api.CountTracks(nullptr);
  int selected = -1;
  for (int i = 0; i < count; ++i) {
    MediaTrack* track = api.GetTrack(nullptr, i);
    if (track == nullptr || read_flag(api, track, "B_SHOWINMIXER") == 0.0 ||
        read_flag(api, track, "I_SELECTED") == 0.0) {
      continue;
    }
    selected = i;
    sink += api.Track_GetPeakInfo(track, 0) + api.Track_GetPeakInfo(track, 1);
    sink += bare_compressor_scan(api, track);
    break;
  }
  for (const std::int32_t index : indices) {
    MediaTrack* track = api.GetTrack(nullptr, index);
    if (track == nullptr || read_flag(api, track, "B_SHOWINMIXER") == 0.0) continue;
    if (index != selected) sink += bare_compressor_scan(api, track);
    sink += api.Track_GetPeakInfo(track, 0) + api.Track_GetPeakInfo(track, 1);
  }
  sink += api.Track_GetPeakInfo(master, 0) + api.Track_GetPeakInfo(master, 1);
  return sink;
}

std::unique_ptr<sim::Project> metered_project() {
  std::unique_ptr<sim::Project> project = sim::make_stress_project(kTracks);
  // Some chains to scan for the compressor: an EQ on every fourth track, a compressor behind it
  // on every eighth.
  for (int i = 0; i < kTracks; i += 4) {
    sim::Track& track = *project->track(i);
    track.fx.emplace_back().plugin =
        std::make_unique<sim::GenericFx>("VST: ReaEQ (Cockos)", std::vector<sim::GenericFx::Param>{});
    if (i % 8 == 0) {
      track.fx.emplace_back().plugin = std::make_unique<sim::GenericFx>(
          "VST: ReaComp (Cockos)", std::vector<sim::GenericFx::Param>{});
    }
  }
  project->master().peak = {0.7, 0.6};
  return project;
}

void BM_VuPoll128TracksAndMaster(benchmark::State& state) {
  sim::SimulatedHost host(metered_project());
  ReaperApi api;
  api.resolve(&sim::SimulatedHost::get_func);
  auto poller = std::make_unique<TrackPoller>();
  poller->set_api(api);
  const TrackPoller::TimePoint now{std::chrono::hours(1)};
  poller->poll_main_thread(now);  // the first cycle; from here on the snapshot poll is gated

  std::vector<std::int32_t> indices(kTracks);
  std::iota(indices.begin(), indices.end(), 0);
  auto metering_tick = [&] {
    poller->set_vu_subscription({}, false, false);
    poller->set_vu_subscription(indices, true, true);
    poller->poll_main_thread(now);
  };

  host.calls().reset();
  metering_tick();
  const auto tick_calls = host.calls().nonzero();
  const std::uint64_t calls_per_tick = host.calls().total();
  host.calls().reset();
  benchmark::DoNotOptimize(bare_vu_calls(api, indices));
  if (host.calls().nonzero() != tick_calls) {
    state.SkipWithError("the bare loop does not make the tick's host calls");
    return;
  }

  std::uint64_t revision_before = 0;
  poller->current_vu_state(revision_before);
  // Processor time, not wall time: the machine is shared and the ratio must not depend on load.
  const std::clock_t tick_start = std::clock();
  for (auto _ : state) metering_tick();
  const std::clock_t tick_time = std::clock() - tick_start;
  std::uint64_t revision_after = 0;
  const VuState meters = poller->current_vu_state(revision_after);
  if (revision_after - revision_before != static_cast<std::uint64_t>(state.iterations()) ||
      meters.channels.size() != static_cast<std::size_t>(kTracks) || !meters.master) {
    state.SkipWithError("the ticks did not meter as expected");
    return;
  }

  const std::clock_t bare_start = std::clock();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(bare_vu_calls(api, indices));
  }
  const std::clock_t bare_time = std::clock() - bare_start;

  bench::report_tick_against_bare(state, calls_per_tick, tick_time, bare_time);
}

BENCHMARK(BM_VuPoll128TracksAndMaster)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
