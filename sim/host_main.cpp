// tallywick-host: a simulated REAPER that loads the extension the way REAPER does and lets a
// user drive the session from the terminal.

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "sim/host_process.h"
#include "sim/host_runner.h"

namespace {

namespace fs = std::filesystem;

// The first candidate that is a file; the first one when none is.
std::string first_existing(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate.string();
  }
  return candidates.front().string();
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed =
      tallywick::sim::parse_host_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exit_code;
  }
  tallywick::sim::HostOptions options = *parsed.options;
  const fs::path here = tallywick::sim::program_directory();
  if (options.extension_path.empty()) {
    std::vector<fs::path> candidates{here / tallywick::sim::extension_file_name()};
#ifdef TALLYWICK_MODULE_PATH
    candidates.emplace_back(TALLYWICK_MODULE_PATH);  // the module of the same build tree
#endif
    options.extension_path = first_existing(candidates);
  }
  if (options.project_paths.empty()) {
    std::vector<fs::path> candidates{here / "projects" / "demo.json"};
#ifdef TALLYWICK_SOURCE_DIR
    candidates.emplace_back(fs::path(TALLYWICK_SOURCE_DIR) / "sim" / "projects" / "demo.json");
#endif
    options.project_paths.push_back(first_existing(candidates));
  }
  return tallywick::sim::run_host(options);
}
