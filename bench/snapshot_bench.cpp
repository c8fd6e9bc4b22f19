// The mixer snapshot message for a full 128-channel bank at mixer detail, built by
// make_mixer_snapshot and, side by side, the same document built with nlohmann::ordered_json.
// Both texts are compared once before timing, so the two benchmarks produce identical bytes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "model/mixer_state.h"
#include "protocol/mixer_snapshot_message.h"

namespace {

using tallywick::ChannelSlot;
using tallywick::MixerSnapshot;
using tallywick::SendState;
using tallywick::SnapshotDetailMode;

constexpr int kChannels = 128;
constexpr int kSendsPerChannel = 2;

MixerSnapshot make_bank() {
  MixerSnapshot snapshot;
  snapshot.session_id = "session-1";
  snapshot.revision = 1234;
  snapshot.project_generation = 3;
  snapshot.transport = {true, false, false};
  snapshot.master_volume_half_steps = 236;
  tallywick::BankSectionState section;
  section.section = 1;
  section.channel_count = kChannels;
  section.track_offset = 0;
  for (int i = 0; i < kChannels; ++i) {
    ChannelSlot slot;
    slot.channel = i + 1;
    slot.track_index = i;
    slot.track_number = i + 1;
    slot.assigned = true;
    slot.name = "Track " + std::to_string(i + 1) + " Vocal Double";
    slot.volume_percent = 50 + i % 50;
    slot.pan_percent = (i * 7) % 201 - 100;
    slot.muted = i % 5 == 0;
    slot.soloed = i % 11 == 0;
    slot.selected = i == 3;
    slot.automation_mode = i % 5;
    slot.automation_label = tallywick::automation_mode_label(slot.automation_mode);
    slot.volume_half_steps = 180 + i % 80;
    slot.inverted = i % 13 == 0;
    slot.record_enabled = i % 17 == 0;
    slot.color_set = true;
    slot.color_rgb = static_cast<std::uint32_t>(0x203040 + i * 0x010203);
    slot.main_send_enabled = true;
    for (int s = 0; s < kSendsPerChannel; ++s) {
      SendState send;
      send.index = s;
      send.name = s == 0 ? "Reverb" : "Delay";
      send.volume_half_steps = 200 + s;
      send.pan_percent = s * 10;
      send.color_set = true;
      send.color_rgb = 0x8040C0;
      slot.sends.push_back(send);
    }
    section.channels.push_back(std::move(slot));
  }
  snapshot.sections.push_back(std::move(section));
  return snapshot;
}

std::string nlohmann_snapshot(const MixerSnapshot& snapshot, std::uint64_t id) {
  using Json = nlohmann::ordered_json;
  Json sections = Json::array();
  for (const auto& section : snapshot.sections) {
    Json channels = Json::array();
    for (const ChannelSlot& slot : section.channels) {
      Json sends = Json::array();
      for (const SendState& send : slot.sends) {
        sends.push_back(Json{{"index", send.index},
                             {"name", send.name},
                             {"volume_half_steps", send.volume_half_steps},
                             {"pan_percent", send.pan_percent},
                             {"active", send.active},
                             {"color_set", send.color_set},
                             {"color_rgb", send.color_rgb},
                             {"no_new_value", send.no_new_value}});
      }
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
  Json message = {{"type", "mixer_snapshot"}, {"seq", id}, {"payload", std::move(payload)}};
  return message.dump();
}

const MixerSnapshot& bank() {
  static const MixerSnapshot snapshot = [] {
    MixerSnapshot made = make_bank();
    const std::string ours =
        tallywick::make_mixer_snapshot(made, "mixer_snapshot", SnapshotDetailMode::mixer, 7);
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
  for (auto _ : state) {
    std::string text =
        tallywick::make_mixer_snapshot(snapshot, "mixer_snapshot", SnapshotDetailMode::mixer, 7);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_MakeMixerSnapshot)->Unit(benchmark::kMicrosecond);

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
