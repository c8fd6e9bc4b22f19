// Parse and dump of two typical documents, side by side with nlohmann::json and RapidJSON:
// a channel_control message (small, read on every fader move) and a 128-channel mixer
// snapshot (large, written every time the mixer changes).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/json_value.h"

namespace {

using tallywick::JsonValue;

// Two adjacent raw literals that join into one text without line breaks; the quotes need no
// escapes. The members lie flat at the top level, so parsing it builds a single object of strings,
// integers and a boolean.
const std::string kChannelControl =
    R"({"type":"channel_control","protocol_version":16,"session_id":"session-1",)"
    R"("token":"reconnect-1","track_index":3,"control":"gain","value":200,"ack":true})";

// One send of a strip, with values that vary by index: send 0 gets "Bus 1", volume 200, pan 0 and
// color_set true, send 1 gets "Bus 2", 201, -25 and false.
JsonValue make_send(int index) {
  auto send = JsonValue::make_object();
  send.set("index", index);
  send.set("name", "Bus " + std::to_string(index + 1));
  send.set("volume_half_steps", 200 + index);
  send.set("pan_percent", -25 * index);
  send.set("active", true);
  send.set("color_set", index % 2 == 0);
  send.set("color_rgb", 0x3366CC + index);
  send.set("no_new_value", false);
  return send;
}

// A ReaEQ entry with floating band values, the only floating numbers the extension writes.
JsonValue make_eq_fx() {
  auto fx = JsonValue::make_object();
  fx.set("index", 0);
  fx.set("name", "VST: ReaEQ (Cockos)");
  fx.set("enabled", true);
  auto bands = JsonValue::make_array();
  for (int band = 0; band < 4; ++band) {
    auto entry = JsonValue::make_object();
    entry.set("band", band);
    entry.set("type", band == 0 ? 1 : 8);
    // The bands run 370, 740, 1110 and 1480 Hz, and their gains climb from -3.25 in steps of 1.1
    // to about 0.05, so the number code meets fractions and both signs.
    entry.set("frequency_hz", 100.0 * (band + 1) * 3.7);
    entry.set("gain_db", -3.25 + band * 1.1);
    entry.set("q", 0.7071067811865476 * (band + 1));
    // Handed over by move because entry is not used again; each pass starts a new object.
    bands.push_back(std::move(entry));
  }
  fx.set("bands", std::move(bands));
  fx.set("curve", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4");
  return fx;
}

JsonValue make_channel(int channel) {
  auto strip = JsonValue::make_object();
  strip.set("channel", channel);
  strip.set("track_index", channel);
  strip.set("track_number", channel + 1);
  strip.set("assigned", true);
  // The quotes around Vox are part of the name, so each strip makes a dump escape characters and a
  // parse undo the escapes.
  strip.set("name", "Track " + std::to_string(channel + 1) + " \"Vox\"");
  strip.set("volume_percent", 70 + channel % 30);
  // With channels 0 to 127 this runs from -100 to 27, so most strips carry a negative number; the
  // modulus does not wrap in this range.
  strip.set("pan_percent", channel % 201 - 100);
  strip.set("muted", channel % 7 == 0);
  strip.set("soloed", false);
  strip.set("selected", channel == 5);
  strip.set("automation_mode", 0);
  strip.set("automation_label", "Trim/Read");
  strip.set("volume_half_steps", 240 - channel % 40);
  strip.set("inverted", false);
  strip.set("record_enabled", channel % 16 == 0);
  strip.set("color_set", true);
  // Stays within 24 bits: the largest factor, 7, gives 0x70E150.
  strip.set("color_rgb", 0x102030 * (channel % 8));
  strip.set("main_send_enabled", true);
  auto sends = JsonValue::make_array();
  for (int i = 0; i < 2; ++i) sends.push_back(make_send(i));
  strip.set("sends", std::move(sends));
  auto chain = JsonValue::make_array();
  // Only the selected strip gets an effect. The other 127 write an empty array, and floating
  // numbers appear nowhere else in the snapshot.
  if (channel == 5) chain.push_back(make_eq_fx());
  strip.set("fx_chain", std::move(chain));
  return strip;
}

// Builds the tree from the inside out, since each child is moved into its parent and must be
// complete by then. The text comes from JsonValue's own dump, and all three libraries are measured
// on it.
std::string make_snapshot_text() {
  auto section = JsonValue::make_object();
  section.set("section", 0);
  section.set("channel_count", 128);
  section.set("track_offset", 0);
  auto channels = JsonValue::make_array();
  for (int channel = 0; channel < 128; ++channel) channels.push_back(make_channel(channel));
  section.set("channels", std::move(channels));
  auto sections = JsonValue::make_array();
  sections.push_back(std::move(section));

  auto transport = JsonValue::make_object();
  transport.set("playing", true);
  transport.set("paused", false);
  transport.set("recording", false);
  auto master = JsonValue::make_object();
  master.set("volume_half_steps", 240);
  master.set("muted", false);
  master.set("selected", false);

  auto payload = JsonValue::make_object();
  payload.set("session_id", "session-1");
  payload.set("revision", std::uint64_t{123456});
  payload.set("project_generation", std::uint64_t{3});
  payload.set("origin", "reaper");
  payload.set("detail", "mixer");
  payload.set("sections", std::move(sections));
  payload.set("transport", std::move(transport));
  payload.set("master", std::move(master));
  auto message = JsonValue::make_object();
  message.set("type", "mixer_snapshot");
  message.set("seq", std::uint64_t{42});
  message.set("payload", std::move(payload));
  return message.dump();
}

// The snapshot is built on the first call, even one that asks for document 0, and kept until the
// program ends. Callers fetch their text before the timing loop, so building it is not measured.
const std::string& document(int which) {
  static const std::string snapshot = make_snapshot_text();
  return which == 0 ? kChannelControl : snapshot;
}

// Call it after the loop, when iterations() holds the final count. The dump benchmarks also pass
// the input text, so their byte rates share one size even where a library's output differs in
// length.
void set_counters(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

// The result is a temporary that dies within the iteration, so the time covers freeing the tree as
// well as building it.
void BM_ParseTallywick(benchmark::State& state) {
  const auto& text = document(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(JsonValue::parse(text));
  set_counters(state, text);
}

void BM_ParseNlohmann(benchmark::State& state) {
  const auto& text = document(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  set_counters(state, text);
}

void BM_ParseRapidJson(benchmark::State& state) {
  const auto& text = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new document each time, so that no pass profits from memory its allocator kept from the
    // one before.
    rapidjson::Document parsed;
    parsed.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(parsed.HasParseError());
  }
  set_counters(state, text);
}

void BM_DumpTallywick(benchmark::State& state) {
  const auto& text = document(static_cast<int>(state.range(0)));
  const auto parsed = JsonValue::parse(text);
  // Leaves before the loop, as there would be no value to dump.
  if (!parsed) {
    state.SkipWithError("parse failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(parsed->dump());
  set_counters(state, text);
}

// Needs no check of the parse: nlohmann::json throws on malformed text.
void BM_DumpNlohmann(benchmark::State& state) {
  const auto& text = document(static_cast<int>(state.range(0)));
  const auto parsed = nlohmann::json::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(parsed.dump());
  set_counters(state, text);
}

void BM_DumpRapidJson(benchmark::State& state) {
  const auto& text = document(static_cast<int>(state.range(0)));
  rapidjson::Document parsed;
  parsed.Parse(text.data(), text.size());
  for (auto _ : state) {
    // The buffer starts empty in each pass; a shared one would keep growing, as the writer
    // appends.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    parsed.Accept(writer);
    // The copy into a std::string is measured on purpose: nlohmann's dump also returns an owned
    // string, so both pay for one.
    benchmark::DoNotOptimize(std::string(buffer.GetString(), buffer.GetSize()));
  }
  set_counters(state, text);
}

// Argument 0 is the channel_control message, 1 the mixer snapshot.
BENCHMARK(BM_ParseTallywick)->Arg(0)->Arg(1);
BENCHMARK(BM_ParseNlohmann)->Arg(0)->Arg(1);
BENCHMARK(BM_ParseRapidJson)->Arg(0)->Arg(1);
BENCHMARK(BM_DumpTallywick)->Arg(0)->Arg(1);
BENCHMARK(BM_DumpNlohmann)->Arg(0)->Arg(1);
BENCHMARK(BM_DumpRapidJson)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  // Keep the 100-200 KB output buffers on the heap: otherwise glibc maps and unmaps them on
  // every iteration, depending on what earlier benchmarks left behind, and the figures measure
  // page faults instead of the libraries.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // glibc returns free memory at the top of the heap to the system once it exceeds this limit,
  // here 128 MiB. A low limit would have the heap shrink and grow again between iterations.
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so whatever remains is unknown, and the
  // program ends with 1 before running a benchmark.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
