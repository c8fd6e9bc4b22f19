#pragma once

// Wall-clock times as the user reads them: in the system's local time zone.

#include <chrono>
#include <string>

namespace tallywick {

inline constexpr const char* kUnknownLocalTime = "(time unknown)";

// "YYYY-MM-DD HH:MM:SS" in the local time zone, or kUnknownLocalTime when the system cannot
// convert the time. One file per system: local_time_posix.cpp, local_time_windows.cpp.
std::string local_time_text(std::chrono::system_clock::time_point time);

}  // namespace tallywick
