#pragma once

// The simulated host's functions about its projects, their tabs and the host itself
// (sim/project_tab_functions.cpp); each acts on SimulatedHost::current().

#include "sim/host_function_names.h"

namespace tallywick::sim {

// The function for one of them (from kFirstProjectFunction up to kFirstGroupFunction); null for the
// others.
void* project_function_pointer(HostFunction function);

}  // namespace tallywick::sim
