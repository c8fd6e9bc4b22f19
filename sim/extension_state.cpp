/*
 * Keeps values by section and key in two maps: `current` answers get, and `persisted` is what goes
 * to the file. Changes reach the second map only on request and then set persisted_changed, which
 * decides whether write_file touches the disk. read_file replaces both maps.
 */
#include "sim/extension_state.h"

#include <fstream>

namespace tallywick::sim {
namespace {

std::pair<std::string, std::string> key_of(std::string_view section, std::string_view key) {
  return {std::string(section), std::string(key)};
}

}  // namespace

void ExtensionState::set(std::string_view section, std::string_view key, std::string_view value,
                         bool persist) {
  current[key_of(section, key)] = std::string(value);
  // Without `persist`, an older value in `persisted` stays and is still what write_file would
  // write.
  if (persist) {
    persisted[key_of(section, key)] = std::string(value);
    persisted_changed = true;
  }
}

std::optional<std::string> ExtensionState::get(std::string_view section,
                                               std::string_view key) const {
  const auto found = current.find(key_of(section, key));
  if (found == current.end()) return std::nullopt;
  return found->second;
}

void ExtensionState::remove(std::string_view section, std::string_view key, bool persist) {
  current.erase(key_of(section, key));
  // erase returns how many entries went, so removing a key that was not persisted does not cause a
  // write.
  if (persist && persisted.erase(key_of(section, key)) != 0) persisted_changed = true;
}

// The file's layout: "[section]" lines, each followed by its "key=value" lines.
void ExtensionState::read_file(const std::filesystem::path& folder) {
  current.clear();
  persisted.clear();
  persisted_changed = false;
  // If the file cannot be opened, the loop reads no lines and both maps stay empty.
  std::ifstream file(folder / kFileName, std::ios::binary);
  std::string section;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c"; lines without one
    // are skipped.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    persisted[key_of(section, line.substr(0, equals))] = line.substr(equals + 1);
  }
  current = persisted;
}

bool ExtensionState::write_file(const std::filesystem::path& folder) const {
  if (!persisted_changed) return true;
  std::ofstream file(folder / kFileName, std::ios::binary | std::ios::trunc);
  const std::string* section = nullptr;
  for (const auto& [name, value] : persisted) {
    if (section == nullptr || *section != name.first) {
      file << '[' << name.first << "]\n";
      section = &name.first;
    }
    file << name.second << '=' << value << '\n';
  }
  // Closing flushes the buffer, so a failed open, write or flush shows in the state returned next.
  file.close();
  return static_cast<bool>(file);
}

}  // namespace tallywick::sim
