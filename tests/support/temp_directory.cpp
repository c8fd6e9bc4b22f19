#include "support/temp_directory.h"

#include <random>
#include <string>
#include <system_error>

namespace tallywick::test {

std::filesystem::path make_temp_directory(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device seed;
  std::mt19937_64 random(seed());
  // create_directory answers false for a name that exists: another run's folder, so try again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / (std::string(prefix) + std::to_string(random() % 1'000'000'000'000));
    if (std::filesystem::create_directory(candidate, error)) return candidate;
    if (error) return {};
  }
  return {};
}

}  // namespace tallywick::test
