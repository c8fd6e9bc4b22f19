// The module's folder on POSIX systems: the dynamic loader's address lookup, dladdr.

#include <dlfcn.h>

#include <system_error>

#include "plugin/extension_directory.h"

namespace tallywick {
namespace {

std::filesystem::path current_directory() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::filesystem::path(".") : path;
}

}  // namespace

std::filesystem::path directory_of_object_containing(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return current_directory();
  }
  // The loader reports the name the object was opened with, which may be relative to the
  // directory current at load time; it still is while the entry point runs.
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, error);
  if (error || !file.has_parent_path()) return current_directory();
  return file.parent_path();
}

}  // namespace tallywick
