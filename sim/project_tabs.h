#pragma once

// The host's project tabs as its own commands handle them: a new tab, and closing the current
// one, which asks to save a project that needs it. The SimulatedHost members declared under
// "Project tabs" are defined here.

#include <string>

#include "sim/simulated_host.h"

namespace tallywick::sim {

inline constexpr int kCommandNewProjectTab = 40859;
inline constexpr int kCommandCloseProjectTab = 40860;

// Runs `command` when it is one of the tab commands above; false for any other.
bool run_project_tab_command(SimulatedHost& host, int command);

// Where a host made without one keeps the user's resources: the system's folder for temporary
// files, so that nothing the extension writes lands in the working directory.
std::string default_resource_path();

}  // namespace tallywick::sim
