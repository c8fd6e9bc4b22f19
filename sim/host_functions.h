#pragma once

// The simulated host's C functions, one per HostFunction; each acts on SimulatedHost::current().

#include "sim/host_function_names.h"

namespace tallywick::sim {

void* host_function_pointer(HostFunction function);

}  // namespace tallywick::sim
