#include "sim/extension_module.h"

#include <dlfcn.h>

namespace tallywick::sim {

ExtensionModule::~ExtensionModule() { unload(); }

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

int ExtensionModule::load(reaper_plugin_info_t* record) {
  if (entry_ == nullptr || loaded_) return 0;
  const int result = entry_(nullptr, record);
  loaded_ = result != 0;
  if (!loaded_) close();
  return result;
}

void ExtensionModule::unload() {
  if (loaded_) {
    entry_(nullptr, nullptr);
    loaded_ = false;
  }
  close();
}

void ExtensionModule::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  entry_ = nullptr;
}

}  // namespace tallywick::sim
