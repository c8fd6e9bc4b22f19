#pragma once

// The simulated host's functions about the extension state (sim/extension_state_functions.cpp);
// each acts on SimulatedHost::current().

#include "sim/host_function_names.h"

namespace tallywick::sim {

// The function for one of them (from kFirstExtensionStateFunction on); null for the others.
void* extension_state_function_pointer(HostFunction function);

}  // namespace tallywick::sim
