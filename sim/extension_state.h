#pragma once

// The host's extension state (SetExtState, GetExtState, HasExtState, DeleteExtState): texts an
// extension keeps under a section and key of its own. What is set with `persist` goes to
// reaper-extstate.ini in the resource folder and is read back when the host starts there again;
// the rest lasts until the host exits. Either way it outlives an extension's unload and reload.
//
// The file is read when the host is given its resource folder (SimulatedHost::set_resource_path,
// a host starting with that folder) and written when the host exits (its destructor), the way
// the host keeps reaper-extstate.ini; a host that never changed a persisted value leaves the file
// as it was. Sections and keys are compared exactly.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tallywick::sim {

class ExtensionState {
 public:
  static constexpr const char* kFileName = "reaper-extstate.ini";

  void set(std::string_view section, std::string_view key, std::string_view value, bool persist);
  // Empty when the key has no value.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  void remove(std::string_view section, std::string_view key, bool persist);

  // What the file in `folder` holds becomes the state (a missing file: none).
  void read_file(const std::filesystem::path& folder);
  // Writes the persisted values to the file in `folder` when one changed since it was read;
  // false when that write failed.
  bool write_file(const std::filesystem::path& folder) const;

 private:
  using Values = std::map<std::pair<std::string, std::string>, std::string, std::less<>>;

  // What GetExtState answers, and what the file holds at exit.
  Values current;
  Values persisted;
  bool persisted_changed = false;
};

}  // namespace tallywick::sim
