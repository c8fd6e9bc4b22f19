// Opening and closing the extension file with the dynamic loader, as REAPER does on Linux and
// macOS.

#include <dlfcn.h>

#include "sim/extension_module.h"

namespace tallywick::sim {

bool ExtensionModule::open(const std::string& path) {
  unload();
  // RTLD_LOCAL keeps the module's symbols to itself, as the host loads every plug-in.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "cannot open " + path;
    return false;
  }
  entry_ = reinterpret_cast<EntryFn>(::dlsym(handle_, "ReaperPluginEntry"));
  if (entry_ == nullptr) {
    error_ = path + " has no ReaperPluginEntry";
    close();
    return false;
  }
  error_.clear();
  return true;
}

void ExtensionModule::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  entry_ = nullptr;
}

}  // namespace tallywick::sim
