// File times on Windows, read from the file itself: the standard library of MinGW reports whole
// seconds only, while NTFS keeps 100-nanosecond ticks since 1601.

#include <windows.h>

#include "net/file_time.h"

namespace tallywick {
namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
constexpr std::int64_t kTicksPerMillisecond = 10'000;

}  // namespace

std::optional<std::uint64_t> last_write_unix_ms(const std::filesystem::path& path) {
  // Opening the file, not asking for its attributes, follows a symbolic link to its target.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME written{};
  const bool read = GetFileTime(file, nullptr, nullptr, &written) != 0;
  CloseHandle(file);
  if (!read) return std::nullopt;
  // FILETIME ticks fit in 63 bits, so the signed arithmetic below cannot overflow.
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
  const std::int64_t unix_ms = (ticks - kTicksFrom1601To1970) / kTicksPerMillisecond;
  return unix_ms < 0 ? 0 : static_cast<std::uint64_t>(unix_ms);
}

}  // namespace tallywick
