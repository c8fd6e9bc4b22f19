#pragma once

// The counters of a benchmark that times a poller tick against the bare host calls it makes:
// both times per iteration in nanoseconds, the host calls per tick, and their ratio (the goal is
// stated as a ratio, so it reads the same on a fast or a slow machine).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

namespace tallywick::bench {

inline void report_tick_against_bare(benchmark::State& state, std::uint64_t host_calls,
                                     std::clock_t tick_time, std::clock_t bare_time) {
  const double per_tick = 1e9 / CLOCKS_PER_SEC / static_cast<double>(state.iterations());
  state.counters["host_calls"] = static_cast<double>(host_calls);
  state.counters["tick_ns"] = static_cast<double>(tick_time) * per_tick;
  state.counters["bare_ns"] = static_cast<double>(bare_time) * per_tick;
  state.counters["ratio"] = static_cast<double>(tick_time) / static_cast<double>(bare_time);
}

}  // namespace tallywick::bench
