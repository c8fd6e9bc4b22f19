#pragma once

// What every simulated host function does first: find the current host and count the call.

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

}  // namespace tallywick::sim
