// The update binary: a file named "tallywick" next to the extension that a console with another
// protocol version can download. Described and read afresh on every call; never cached, never
// written.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "json/base64.h"
#include "net/network_server.h"

namespace tallywick {
namespace {

// Milliseconds since the Unix epoch, truncated toward zero; 0 for times before 1970. The
// arithmetic is checked because a file may carry any time the file system can hold.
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

std::filesystem::path NetworkServer::x32_binary_path() const { return data_path / kX32BinaryName; }

X32UpdateInfo NetworkServer::x32_update_info() const {
  const std::filesystem::path path = x32_binary_path();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || error) return {};
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return {};
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(path, error);
  if (error) return {};
  return X32UpdateInfo{true, kX32BinaryName, static_cast<std::uint64_t>(size),
                       file_time_to_unix_ms(time)};
}

std::string NetworkServer::read_x32_binary_base64() const {
  std::ifstream file(x32_binary_path(), std::ios::binary);
  if (!file) return {};
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
  if (file.bad()) return {};
  return encode_base64(bytes);
}

}  // namespace tallywick
