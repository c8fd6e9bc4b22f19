#pragma once

// What the host does with an extension file: open it, find ReaperPluginEntry, call it with the
// plug-in record, and on the way out call it again with a null record and close the file.

#include <string>

#include "host/reaper_types.h"

namespace tallywick::sim {

class ExtensionModule {
 public:
  using EntryFn = int (*)(HINSTANCE instance, reaper_plugin_info_t* rec);

  ExtensionModule() = default;
  // Unloads (entry with a null record, then close) when still loaded.
  ~ExtensionModule();
  ExtensionModule(const ExtensionModule&) = delete;
  ExtensionModule& operator=(const ExtensionModule&) = delete;

  // Opens the file and finds its entry; false with `error()` set when either fails.
  bool open(const std::string& path);
  // Calls the entry with `record`. When it answers 0 the host drops the extension: the file is
  // closed at once (without an unload call), as REAPER does.
  int load(reaper_plugin_info_t* record);
  // Entry with a null record (only after a load that answered 1), then closes the file.
  void unload();

  bool is_open() const { return handle_ != nullptr; }
  bool is_loaded() const { return loaded_; }
  const std::string& error() const { return error_; }
  EntryFn entry() const { return entry_; }

 private:
  void close();

  // The loader, one file per system: the library's handle or null with `error` set, a symbol's
  // address or null, and closing.
  static void* open_library(const std::string& path, std::string& error);
  static void* find_symbol(void* handle, const char* name);
  static void close_library(void* handle);

  void* handle_ = nullptr;
  EntryFn entry_ = nullptr;
  bool loaded_ = false;
  std::string error_;
};

}  // namespace tallywick::sim
