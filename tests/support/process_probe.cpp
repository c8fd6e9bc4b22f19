#include "support/process_probe.h"

#include <filesystem>
#include <thread>

namespace tallywick::test {
namespace {

int count_entries(const char* directory) {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace

// The directory iterator holds one descriptor of its own while counting; it is counted every
// time, so differences between two counts are exact.
int open_descriptor_count() { return count_entries("/proc/self/fd"); }

int thread_count() { return count_entries("/proc/self/task"); }

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tallywick::test
