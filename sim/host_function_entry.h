#pragma once

// What every simulated host function does first: find the current host and count the call.

#include <array>
#include <cstddef>

#include "sim/simulated_host.h"

namespace tallywick::sim {

inline SimulatedHost* enter(HostFunction function) {
  SimulatedHost* host = SimulatedHost::current();
  if (host != nullptr) {
    host->calls().record(function);
  }
  return host;
}

// The live track behind `handle`, or null; counts the call either way.
inline Track* enter_track(HostFunction function, MediaTrack* handle) {
  return enter(function) != nullptr ? Track::from_handle(handle) : nullptr;
}

// The entry of `table` for `function`, where the table holds the functions from `first` on in
// HostFunction order; null for a function outside it.
template <std::size_t N>
void* function_in_table(const std::array<void*, N>& table, HostFunction first,
                        HostFunction function) {
  const auto index = static_cast<std::size_t>(function);
  const auto start = static_cast<std::size_t>(first);
  return index >= start && index - start < N ? table[index - start] : nullptr;
}

}  // namespace tallywick::sim
