// The module's folder on Windows: the loader's module that holds an address, and its file name.

#include <windows.h>

#include <string>
#include <system_error>

#include "plugin/extension_directory.h"

namespace tallywick {
namespace {

std::filesystem::path current_directory() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::filesystem::path(".") : path;
}

// The full path of `module`, however long; empty when Windows cannot tell.
std::wstring module_file_name(HMODULE module) {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    // A name that fills the buffer may have been cut short.
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    if (name.size() >= 32'768) return {};  // longer than any Windows path
    name.resize(name.size() * 2);
  }
}

}  // namespace

std::filesystem::path directory_of_object_containing(const void* address) {
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT: only a lookup, the module stays loaded as long as the code asking runs.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return current_directory();
  }
  const std::filesystem::path file(module_file_name(module));
  if (file.empty() || !file.has_parent_path()) return current_directory();
  return file.parent_path();
}

}  // namespace tallywick
