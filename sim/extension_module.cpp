/*
 * Takes an extension through open, load and unload, with loaded_ recording whether the entry is
 * still owed its closing call with a null record.
 */
#include "sim/extension_module.h"

#include <string>

namespace tallywick::sim {

ExtensionModule::~ExtensionModule() { unload(); }

bool ExtensionModule::open(const std::string& path) {
  // Releases any earlier file first, before handle_ is overwritten.
  unload();
  handle_ = open_library(path, error_);
  if (handle_ == nullptr) return false;
  entry_ = reinterpret_cast<EntryFn>(find_symbol(handle_, "ReaperPluginEntry"));
  if (entry_ == nullptr) {
    error_ = path + " has no ReaperPluginEntry";
    close();
    return false;
  }
  error_.clear();
  return true;
}

void ExtensionModule::close() {
  if (handle_ != nullptr) close_library(handle_);
  handle_ = nullptr;
  entry_ = nullptr;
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
    // Must come before close, because entry_ points into the file's code.
    entry_(nullptr, nullptr);
    loaded_ = false;
  }
  close();
}

}  // namespace tallywick::sim
