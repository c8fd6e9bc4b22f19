// What reading the host's names costs now that every one is checked and mended on its way into
// the model, next to what the poller did before (the bytes up to the terminator, as they were)
// and next to writing the 128-strip snapshot those names end up in, all in one run:
// - 128 track names in the host's 64-byte buffers, all ASCII (the common case: one scan);
// - the same with two- and three-byte characters (every sequence checked);
// - the same cut by the buffer inside a character and with Latin-1 bytes (mended);
// - the bank snapshot at mixer detail written into a reused buffer, as the connection does.
// Goal: mending 128 names costs a small fraction of writing the snapshot they go into.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bank_snapshot.h"
#include "model/utf8_text.h"
#include "protocol/mixer_snapshot_message.h"

namespace tallywick {
namespace {

constexpr std::size_t kBufferSize = 64;
using NameBuffer = std::array<char, kBufferSize>;

// 128 buffers as the host fills them: "<prefix> <i>", cut at the buffer when longer.
std::vector<NameBuffer> name_buffers(const std::string& prefix) {
  std::vector<NameBuffer> buffers(bench::kBankChannels);
  for (int i = 0; i < bench::kBankChannels; ++i) {
    const std::string name = prefix + " " + std::to_string(i + 1);
    NameBuffer& buffer = buffers[static_cast<std::size_t>(i)];
    buffer.fill('\0');
    std::memcpy(buffer.data(), name.data(), std::min(name.size(), kBufferSize - 1));
  }
  return buffers;
}

const std::vector<NameBuffer>& ascii_names() {
  static const std::vector<NameBuffer> names = name_buffers("Lead Vocal Double");
  return names;
}

const std::vector<NameBuffer>& multibyte_names() {
  static const std::vector<NameBuffer> names = name_buffers("B\xC3\xA4sse \xE2\x82\xAC Chor");
  return names;
}

const std::vector<NameBuffer>& broken_names() {
  std::string cut = "Gr\xFC\xDF" "e ";
  while (cut.size() < 70) cut += "\xC3\x84";
  static const std::vector<NameBuffer> names = name_buffers(cut);
  return names;
}

void names_as_they_were(benchmark::State& state) {
  std::vector<std::string> out(bench::kBankChannels);
  for (auto _ : state) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const char* buffer = ascii_names()[i].data();
      const void* end = std::memchr(buffer, '\0', kBufferSize);
      out[i].assign(buffer, end != nullptr ? static_cast<const char*>(end) : buffer + kBufferSize);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void names_mended(benchmark::State& state, const std::vector<NameBuffer>& names) {
  std::vector<std::string> out(bench::kBankChannels);
  for (auto _ : state) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      assign_host_text(out[i], names[i].data(), kBufferSize);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_NamesAsTheyWere(benchmark::State& state) { names_as_they_were(state); }
void BM_NamesMendedAscii(benchmark::State& state) { names_mended(state, ascii_names()); }
void BM_NamesMendedMultibyte(benchmark::State& state) { names_mended(state, multibyte_names()); }
void BM_NamesMendedBroken(benchmark::State& state) { names_mended(state, broken_names()); }

void BM_SnapshotWrittenForTheseNames(benchmark::State& state) {
  const MixerSnapshot snapshot = bench::make_bank_snapshot("Lead Vocal Double");
  std::string text;
  for (auto _ : state) {
    text.clear();
    write_mixer_snapshot(text, snapshot, "mixer_snapshot", SnapshotDetailMode::mixer, 7);
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK(BM_NamesAsTheyWere)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NamesMendedAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NamesMendedMultibyte)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NamesMendedBroken)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotWrittenForTheseNames)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallywick

BENCHMARK_MAIN();
