#pragma once

// What the host program needs from its operating system: where its own file lies, what the
// extension file is called there, and how a user's stop request (Ctrl-C, a termination request)
// reaches it. One source file per system: host_process_posix.cpp and host_process_windows.cpp.

#include <filesystem>

namespace tallywick::sim {

// The folder of the running program; the current directory when the system cannot tell.
std::filesystem::path program_directory();

// The extension's file name on this system: reaper_tallywick.so, or .dll on Windows.
const char* extension_file_name();

// Calls `on_stop` with the signal's number when the user asks the program to stop. The wait for
// input is interrupted rather than restarted, so the program notices at once; a closed output
// pipe never ends the program before it has unloaded the extension.
void install_stop_handlers(void (*on_stop)(int));

}  // namespace tallywick::sim
