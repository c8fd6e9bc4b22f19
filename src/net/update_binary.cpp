// The update binary: a file named "tallywick" next to the extension that a console with another
// protocol version can download. Described and read afresh on every call; never cached, never
// written.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "json/base64.h"
#include "net/file_time.h"
#include "net/network_server.h"

namespace tallywick {

std::filesystem::path NetworkServer::x32_binary_path() const { return data_path / kX32BinaryName; }

X32UpdateInfo NetworkServer::x32_update_info() const {
  const std::filesystem::path path = x32_binary_path();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || error) return {};
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return {};
  const std::optional<std::uint64_t> mtime_unix_ms = last_write_unix_ms(path);
  if (!mtime_unix_ms) return {};
  return X32UpdateInfo{true, kX32BinaryName, static_cast<std::uint64_t>(size), *mtime_unix_ms};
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
