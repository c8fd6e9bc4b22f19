#pragma once

// The running host: loads the extension into a simulated REAPER, runs its timers on the main
// thread at the host's rate and reads user commands from standard input until it is told to
// stop (end of input, quit, SIGINT or SIGTERM); then unloads the extension.

#include <optional>
#include <string>
#include <vector>

namespace tallywick::sim {

struct HostOptions {
  std::string extension_path;              // empty: the caller's default module
  std::vector<std::string> project_paths;  // tabs in order; empty: the caller's default
  double timer_hz = 30.0;
};

struct ParsedHostArguments {
  std::optional<HostOptions> options;  // nothing when the program should just exit
  int exit_code = 0;
  std::string message;  // usage or error text for the user
};

ParsedHostArguments parse_host_arguments(const std::vector<std::string>& arguments);

// Runs until stopped; the exit status of the program. Paths must be filled in.
int run_host(const HostOptions& options);

}  // namespace tallywick::sim
