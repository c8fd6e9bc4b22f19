// File times on POSIX systems: the standard library's file clock, moved onto the system clock.

#include <chrono>
#include <limits>
#include <system_error>

#include "net/file_time.h"

namespace tallywick {
namespace {

// The arithmetic is checked because a file may carry any time the file system can hold.
std::uint64_t file_time_to_unix_ms(std::filesystem::file_time_type time) {
  using std::chrono::nanoseconds;
  const auto system_now = std::chrono::system_clock::now();
  const auto file_now = std::filesystem::file_time_type::clock::now();
  const std::int64_t file_ns =
      std::chrono::duration_cast<nanoseconds>(time.time_since_epoch()).count();
  const std::int64_t file_now_ns =
      std::chrono::duration_cast<nanoseconds>(file_now.time_since_epoch()).count();
  const std::int64_t system_now_ns =
      std::chrono::duration_cast<nanoseconds>(system_now.time_since_epoch()).count();
  std::int64_t age_ns = 0;
  std::int64_t unix_ns = 0;
  if (__builtin_sub_overflow(file_ns, file_now_ns, &age_ns)) {
    return file_ns < file_now_ns ? 0 : std::numeric_limits<std::int64_t>::max() / 1'000'000;
  }
  if (__builtin_add_overflow(age_ns, system_now_ns, &unix_ns)) {
    return age_ns < 0 ? 0 : std::numeric_limits<std::int64_t>::max() / 1'000'000;
  }
  const std::int64_t unix_ms = unix_ns / 1'000'000;
  return unix_ms < 0 ? 0 : static_cast<std::uint64_t>(unix_ms);
}

}  // namespace

std::optional<std::uint64_t> last_write_unix_ms(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return file_time_to_unix_ms(time);
}

}  // namespace tallywick
