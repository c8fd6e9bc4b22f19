// Opening and closing the extension DLL with the Windows loader, as REAPER does on Windows.

#include <windows.h>

#include <filesystem>
#include <string>

#include "sim/extension_module.h"

namespace tallywick::sim {

bool ExtensionModule::open(const std::string& path) {
  unload();
  // The path arrives as UTF-8 text; the loader takes UTF-16.
  const std::filesystem::path file(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  HMODULE module = LoadLibraryW(file.c_str());
  if (module == nullptr) {
    error_ = "cannot open " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  handle_ = module;
  entry_ = reinterpret_cast<EntryFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "ReaperPluginEntry")));
  if (entry_ == nullptr) {
    error_ = path + " has no ReaperPluginEntry";
    close();
    return false;
  }
  error_.clear();
  return true;
}

void ExtensionModule::close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
  entry_ = nullptr;
}

}  // namespace tallywick::sim
