#include <windows.h>

#include <csignal>
#include <string>
#include <system_error>

#include "sim/host_process.h"

namespace tallywick::sim {

std::filesystem::path program_directory() {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length > 0 && length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    if (length == 0 || name.size() >= 32'768) break;
    name.resize(name.size() * 2);  // the name filled the buffer and may have been cut short
  }
  std::error_code error;
  return std::filesystem::current_path(error);
}

const char* extension_file_name() { return "reaper_tallywick.dll"; }

// The C runtime turns Ctrl-C and Ctrl-Break into SIGINT; SIGTERM is never raised by Windows
// itself but costs nothing to catch. There is no broken-pipe signal: a write to a closed pipe
// just fails.
void install_stop_handlers(void (*on_stop)(int)) {
  std::signal(SIGINT, on_stop);
  std::signal(SIGTERM, on_stop);
}

}  // namespace tallywick::sim
