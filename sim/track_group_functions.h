#pragma once

// The simulated host's functions about track groups (sim/track_group_functions.cpp); each acts on
// SimulatedHost::current().

#include "sim/host_function_names.h"

namespace tallywick::sim {

// The function for one of them (from kFirstGroupFunction on); null for the others.
void* group_function_pointer(HostFunction function);

}  // namespace tallywick::sim
