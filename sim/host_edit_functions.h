#pragma once

// The simulated host's functions that edit the way its user interface and control surfaces do,
// and its undo functions (sim/host_edit_functions.cpp); each acts on SimulatedHost::current().

#include "sim/host_function_names.h"

namespace tallywick::sim {

// The function for an edit function (from kFirstEditFunction on); null for the others.
void* edit_function_pointer(HostFunction function);

}  // namespace tallywick::sim
