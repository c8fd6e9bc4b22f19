// Opening and closing the extension DLL with the Windows loader, as REAPER does on Windows.

#include <windows.h>

#include <filesystem>
#include <string>

#include "sim/extension_module.h"

namespace tallywick::sim {

void* ExtensionModule::open_library(const std::string& path, std::string& error) {
  // The path arrives as UTF-8 text; the loader takes UTF-16.
  const std::filesystem::path file(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  HMODULE module = LoadLibraryW(file.c_str());
  if (module == nullptr) {
    error = "cannot open " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
  }
  return module;
}

void* ExtensionModule::find_symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void ExtensionModule::close_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace tallywick::sim
