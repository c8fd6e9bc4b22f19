#include "sim/extension_module.h"

namespace tallywick::sim {

ExtensionModule::~ExtensionModule() { unload(); }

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

}  // namespace tallywick::sim
