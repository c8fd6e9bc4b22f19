// The mixer snapshot message for a full 128-channel bank at mixer detail, built by
// make_mixer_snapshot and, side by side, the same document built with nlohmann::ordered_json.
// Both texts are compared once before timing, so the two benchmarks produce identical bytes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/bank_snapshot.h"
#include "model/mixer_state.h"
#include "protocol/mixer_snapshot_message.h"

namespace {

using tallywick::ChannelSlot;
using tallywick::MixerSnapshot;
using tallywick::SendState;
using tallywick::SnapshotDetailMode;

MixerSnapshot make_bank() { return tallywick::bench::make_bank_snapshot("Vocal Double"); }

// Builds the document from the inside out: the sends of a slot, then its channel, then its
// section, each finished array moved into its parent rather than copied. ordered_json dumps keys
// in the order they were inserted, so the order of the pairs below is part of the expected text,
// and bank() aborts when it differs from make_mixer_snapshot.
std::string nlohmann_snapshot(const MixerSnapshot& snapshot, std::uint64_t id) {
  using Json = nlohmann::ordered_json;
  // An explicit array, because a default-constructed Json is null and would dump as null instead
  // of [] when there is nothing to add.
  Json sections = Json::array();
  for (const auto& section : snapshot.sections) {
    Json channels = Json::array();
    for (const ChannelSlot& slot : section.channels) {
      Json sends = Json::array();
      for (const SendState& send : slot.sends) {
        // A braced list whose elements are all pairs starting with a string becomes a JSON object,
        // not an array of arrays.
        sends.push_back(Json{{"index", send.index},
                             {"name", send.name},
                             {"volume_half_steps", send.volume_half_steps},
                             {"pan_percent", send.pan_percent},
                             {"active", send.active},
                             {"color_set", send.color_set},
                             {"color_rgb", send.color_rgb},
                             {"no_new_value", send.no_new_value}});
      }
      // fx_chain is written empty whatever the slot holds, so this text can only match a snapshot
      // made at mixer detail.
      channels.push_back(Json{{"channel", slot.channel},
                              {"track_index", slot.track_index},
                              {"track_number", slot.track_number},
                              {"assigned", slot.assigned},
                              {"name", slot.name},
                              {"volume_percent", slot.volume_percent},
                              {"pan_percent", slot.pan_percent},
                              {"muted", slot.muted},
                              {"soloed", slot.soloed},
                              {"selected", slot.selected},
                              {"automation_mode", slot.automation_mode},
                              {"automation_label", slot.automation_label},
                              {"volume_half_steps", slot.volume_half_steps},
                              {"inverted", slot.inverted},
                              {"record_enabled", slot.record_enabled},
                              {"color_set", slot.color_set},
                              {"color_rgb", slot.color_rgb},
                              {"main_send_enabled", slot.main_send_enabled},
                              {"sends", std::move(sends)},
                              {"fx_chain", Json::array()}});
    }
    sections.push_back(Json{{"section", section.section},
                            {"channel_count", section.channel_count},
                            {"track_offset", section.track_offset},
                            {"channels", std::move(channels)}});
  }
  // The detail text is fixed too: calling make_mixer_snapshot with another mode would need a
  // matching change here.
  Json payload = {{"session_id", snapshot.session_id},
                  {"revision", snapshot.revision},
                  {"project_generation", snapshot.project_generation},
                  {"origin", "reaper"},
                  {"detail", "mixer"},
                  {"sections", std::move(sections)},
                  {"transport",
                   {{"playing", snapshot.transport.playing},
                    {"paused", snapshot.transport.paused},
                    {"recording", snapshot.transport.recording}}},
                  {"master",
                   {{"volume_half_steps", snapshot.master_volume_half_steps},
                    {"muted", snapshot.master_muted},
                    {"selected", snapshot.master_selected}}}};
  // dump() without arguments writes compact text with no spaces or line breaks, which the byte
  // comparison in bank() relies on.
  Json message = {{"type", "mixer_snapshot"}, {"seq", id}, {"payload", std::move(payload)}};
  return message.dump();
}

// The static is built and checked on the first call only, whichever benchmark runs first or alone.
// Both fetch it before their timing loop, so neither measurement includes the building or the
// comparison.
const MixerSnapshot& bank() {
  static const MixerSnapshot snapshot = [] {
    MixerSnapshot made = make_bank();
    const std::string ours =
        tallywick::make_mixer_snapshot(made, "mixer_snapshot", SnapshotDetailMode::mixer, 7);
    // Both builders get the same id, 7, since it ends up in the text. The check aborts instead of
    // using assert, so it also holds in builds with NDEBUG.
    if (ours != nlohmann_snapshot(made, 7)) {
      std::fprintf(stderr, "the two builders disagree; the comparison would be meaningless\n");
      std::abort();
    }
    return made;
  }();
  return snapshot;
}

void BM_MakeMixerSnapshot(benchmark::State& state) {
  const MixerSnapshot& snapshot = bank();
  std::size_t bytes = 0;
  // The string is created and destroyed inside the loop, so its allocation and release count
  // towards the time.
  for (auto _ : state) {
    std::string text =
        tallywick::make_mixer_snapshot(snapshot, "mixer_snapshot", SnapshotDetailMode::mixer, 7);
    bytes = text.size();
    // Keeps the compiler from discarding a string that nothing else reads.
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  // The size is widened before the multiplication: 50,000 bytes over 100,000 iterations is
  // 5,000,000,000, more than 32 bits hold. The "bytes" counter above stays the size of a single
  // message.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_MakeMixerSnapshot)->Unit(benchmark::kMicrosecond);

// Keeps the same loop and counters as BM_MakeMixerSnapshot so that the results compare directly.
// The time covers both filling the Json tree and dumping it.
void BM_NlohmannMixerSnapshot(benchmark::State& state) {
  const MixerSnapshot& snapshot = bank();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = nlohmann_snapshot(snapshot, 7);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_NlohmannMixerSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
