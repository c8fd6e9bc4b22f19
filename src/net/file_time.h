#pragma once

// A file's last modification time as the update binary's description reports it. One source file
// per system: file_time_posix.cpp and file_time_windows.cpp.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tallywick {

// Milliseconds since the Unix epoch, truncated toward zero, 0 for times before 1970; empty when
// the time cannot be read. Symbolic links are followed.
std::optional<std::uint64_t> last_write_unix_ms(const std::filesystem::path& path);

}  // namespace tallywick
