// The hot messages of a session, measured side by side with RapidJSON in the same run:
// - a 128-strip mixer snapshot at mixer detail (two sends per strip) and at FX detail (the
//   selected strip carries a ReaEQ with its curve block and a plain FX with parameters), written
//   by make_mixer_snapshot into a fresh string, by write_mixer_snapshot into one reused buffer
//   (as the connection does) and by RapidJSON's writer producing the very same text (checked
//   once before timing); time per message and heap allocations per message. Goals: the reused
//   buffer within 2x RapidJSON's time, a handful of allocations at most;
// - the same after the heap has been churned as a long-running host's heap is;
// - a channel_control frame turned into its record by parse_inbound (goal: within 1.3x one
//   JsonValue::parse of the text), and by the old chain of parsers in dispatch order.
// Times are processor time; the ratios are the figures to read.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/bank_snapshot.h"
#include "bench/rapid_snapshot_writer.h"
#include "json/base64.h"
#include "json/json_value.h"
#include "model/mixer_state.h"
#include "protocol/mixer_snapshot_message.h"
#include "protocol/protocol.h"
#include "protocol/reaeq_curve_codec.h"

namespace tallywick {
namespace {

FxState make_reaeq() {
  FxState fx;
  fx.index = 0;
  fx.name = "VST: ReaEQ (Cockos)";
  fx.is_reaeq = true;
  fx.reaeq_response_valid = true;
  for (std::size_t i = 0; i < kResponsePointCount; ++i) {
    fx.response_x[i] = static_cast<std::uint16_t>(4 + i * 3);
    fx.response_y[i] = static_cast<std::uint16_t>(132 + (i % 40) - 20);
  }
  for (int b = 0; b < 4; ++b) {
    ReaEqBandState band;
    band.index = b;
    band.band_type = b == 0 ? 0 : 8;
    band.band_index = b;
    band.enabled = true;
    band.enabled_known = true;
    band.type = b == 0 ? 1 : 3;
    band.frequency_hz = 100.0 * (b + 1) * 3.7;
    band.gain_db = -3.25 + b * 1.1;
    band.q = 0.7071067811865476 * (b + 1);
    band.curve_valid = true;
    for (std::size_t i = 0; i < kResponsePointCount; ++i) {
      band.curve_y[i] = static_cast<std::uint16_t>(132 + (i + b) % 30);
    }
    fx.reaeq_bands.push_back(band);
  }
  FxParamState bypass;
  bypass.index = 12;
  bypass.name = "Bypass";
  bypass.display_value = "off";
  bypass.is_toggle = true;
  fx.params.push_back(bypass);
  return fx;
}

FxState make_plain_fx() {
  FxState fx;
  fx.index = 1;
  fx.name = "VST: ReaComp (Cockos)";
  for (int p = 0; p < 20; ++p) {
    FxParamState param;
    param.index = p;
    param.name = "Param " + std::to_string(p);
    param.value_percent = p * 5;
    param.value_per_mille = p * 50;
    param.db_control_value = 240 - p;
    param.display_value = std::to_string(p * 0.5) + " dB";
    param.is_db = p % 3 == 0;
    fx.params.push_back(param);
  }
  return fx;
}

MixerSnapshot make_bank() {
  MixerSnapshot snapshot = bench::make_bank_snapshot("Vocal \"Double\"");
  for (ChannelSlot& slot : snapshot.sections.front().channels) {
    if (slot.selected) slot.fx_chain = {make_reaeq(), make_plain_fx()};
  }
  return snapshot;
}

const MixerSnapshot& bank() {
  static const MixerSnapshot snapshot = make_bank();
  return snapshot;
}

// Both writers must produce the same bytes, or the comparison means nothing.
void check_same_text(SnapshotDetailMode detail) {
  bench::RapidSnapshotWriter rapid;
  const std::string ours = make_mixer_snapshot(bank(), "mixer_snapshot", detail, 7);
  if (ours != rapid.write(bank(), detail, 7)) {
    std::fprintf(stderr, "RapidJSON's text differs from ours; the comparison would be meaningless\n");
    std::abort();
  }
}

// Frees and keeps blocks in a random order, so that later allocations land scattered over the
// heap as they do in a host that has been running for a while. Done once per process.
void churn_heap_once() {
  static const bool churned = [] {
    std::mt19937 random(12345);
    std::vector<void*> blocks(400'000);
    for (void*& block : blocks) block = std::malloc(16 + random() % 240);
    std::shuffle(blocks.begin(), blocks.end(), random);
    // A quarter stays allocated for the rest of the run, as a host's own state does.
    static std::vector<void*> kept;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (i % 4 == 0) {
        kept.push_back(blocks[i]);
      } else {
        std::free(blocks[i]);
      }
    }
    return true;
  }();
  benchmark::DoNotOptimize(churned);
}

void report(benchmark::State& state, std::size_t bytes, std::uint64_t allocations) {
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["allocs_per_msg"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void snapshot_ours(benchmark::State& state, SnapshotDetailMode detail, bool churn) {
  if (churn) churn_heap_once();
  check_same_text(detail);
  std::size_t bytes = 0;
  const std::uint64_t before = bench::allocations();
  for (auto _ : state) {
    std::string text = make_mixer_snapshot(bank(), "mixer_snapshot", detail, 7);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  report(state, bytes, bench::allocations() - before);
}

// The connection's way: one buffer reused from message to message.
void snapshot_ours_reused(benchmark::State& state, SnapshotDetailMode detail, bool churn) {
  if (churn) churn_heap_once();
  check_same_text(detail);
  std::string buffer;
  std::size_t bytes = 0;
  write_mixer_snapshot(buffer, bank(), "mixer_snapshot", detail, 7);
  const std::uint64_t before = bench::allocations();
  for (auto _ : state) {
    buffer.clear();
    write_mixer_snapshot(buffer, bank(), "mixer_snapshot", detail, 7);
    bytes = buffer.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state, bytes, bench::allocations() - before);
}

void snapshot_rapidjson(benchmark::State& state, SnapshotDetailMode detail, bool churn) {
  if (churn) churn_heap_once();
  check_same_text(detail);
  bench::RapidSnapshotWriter rapid;
  std::size_t bytes = 0;
  const std::uint64_t before = bench::allocations();
  for (auto _ : state) {
    const std::string_view text = rapid.write(bank(), detail, 7);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, bytes, bench::allocations() - before);
}

void BM_SnapshotMixer(benchmark::State& s) { snapshot_ours(s, SnapshotDetailMode::mixer, false); }
void BM_SnapshotMixerReusedBuffer(benchmark::State& s) {
  snapshot_ours_reused(s, SnapshotDetailMode::mixer, false);
}
void BM_SnapshotFxReusedBuffer(benchmark::State& s) {
  snapshot_ours_reused(s, SnapshotDetailMode::fx, false);
}
void BM_ChurnedSnapshotMixerReusedBuffer(benchmark::State& s) {
  snapshot_ours_reused(s, SnapshotDetailMode::mixer, true);
}
void BM_ChurnedSnapshotFxReusedBuffer(benchmark::State& s) {
  snapshot_ours_reused(s, SnapshotDetailMode::fx, true);
}
void BM_SnapshotMixerRapidJson(benchmark::State& s) {
  snapshot_rapidjson(s, SnapshotDetailMode::mixer, false);
}
void BM_SnapshotFx(benchmark::State& s) { snapshot_ours(s, SnapshotDetailMode::fx, false); }
void BM_SnapshotFxRapidJson(benchmark::State& s) {
  snapshot_rapidjson(s, SnapshotDetailMode::fx, false);
}
void BM_ChurnedSnapshotMixer(benchmark::State& s) {
  snapshot_ours(s, SnapshotDetailMode::mixer, true);
}
void BM_ChurnedSnapshotMixerRapidJson(benchmark::State& s) {
  snapshot_rapidjson(s, SnapshotDetailMode::mixer, true);
}
void BM_ChurnedSnapshotFx(benchmark::State& s) { snapshot_ours(s, SnapshotDetailMode::fx, true); }
void BM_ChurnedSnapshotFxRapidJson(benchmark::State& s) {
  snapshot_rapidjson(s, SnapshotDetailMode::fx, true);
}

const std::string kChannelControl =
    R"({"type":"channel_control","seq":42,"payload":{"session_id":"session-1",)"
    R"("track_index":3,"control":"gain","value":200,"ack":true}})";

void BM_ChannelControlJsonParse(benchmark::State& state) {
  const std::uint64_t before = bench::allocations();
  for (auto _ : state) {
    auto value = JsonValue::parse(kChannelControl);
    benchmark::DoNotOptimize(value);
  }
  report(state, 0, bench::allocations() - before);
}

// What the connection does with every frame: one parse, then the reader of its type.
void BM_ChannelControlParseInbound(benchmark::State& state) {
  const std::uint64_t before = bench::allocations();
  for (auto _ : state) {
    auto message = parse_inbound(kChannelControl);
    benchmark::DoNotOptimize(message);
  }
  report(state, 0, bench::allocations() - before);
}

// As a connection parses its frames: into the storage of the last parse.
void BM_ChannelControlParseInboundReused(benchmark::State& state) {
  JsonValue document;
  benchmark::DoNotOptimize(parse_inbound(kChannelControl, document));
  const std::uint64_t before = bench::allocations();
  for (auto _ : state) {
    auto message = parse_inbound(kChannelControl, document);
    benchmark::DoNotOptimize(message);
  }
  report(state, 0, bench::allocations() - before);
}

// What the connection did with every frame before parse_inbound: each parser in dispatch order parses the whole text
// until the one for its type accepts it.
void BM_ChannelControlParserChain(benchmark::State& state) {
  for (auto _ : state) {
    const std::string_view text = kChannelControl;
    bool found = parse_snapshot_ack(text) || parse_hello(text) || parse_keepalive(text) ||
                 parse_request_snapshot(text) || parse_detail_subscription(text) ||
                 parse_vu_subscription(text) || parse_reconnect(text) ||
                 parse_download_x32_binary(text);
    auto message = parse_channel_control(text);
    found = found || message.has_value();
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(message);
  }
}

BENCHMARK(BM_SnapshotMixer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotMixerReusedBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotMixerRapidJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotFx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotFxReusedBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotFxRapidJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelControlJsonParse);
BENCHMARK(BM_ChannelControlParseInbound);
BENCHMARK(BM_ChannelControlParseInboundReused);
BENCHMARK(BM_ChannelControlParserChain);
// Last: the churn stays for the rest of the process.
BENCHMARK(BM_ChurnedSnapshotMixer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChurnedSnapshotMixerReusedBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChurnedSnapshotMixerRapidJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChurnedSnapshotFx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChurnedSnapshotFxReusedBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChurnedSnapshotFxRapidJson)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
