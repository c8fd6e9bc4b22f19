// Opening and closing the extension file with the dynamic loader, as REAPER does on Linux and
// macOS.

#include <dlfcn.h>

#include "sim/extension_module.h"

namespace tallywick::sim {

void* ExtensionModule::open_library(const std::string& path, std::string& error) {
  // RTLD_LOCAL keeps the module's symbols to itself, as the host loads every plug-in.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "cannot open " + path;
  }
  return handle;
}

void* ExtensionModule::find_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

void ExtensionModule::close_library(void* handle) { ::dlclose(handle); }

}  // namespace tallywick::sim
