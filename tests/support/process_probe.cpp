/*
 * Reads the kernel's text and directory views under /proc afresh on each call, keeping no state
 * between calls. Descriptor and thread counts are directory entry counts, and the settled count
 * samples the thread count repeatedly. Memory and send-queue figures are parsed from text lines,
 * with 0 when no line matches.
 */
#include "support/process_probe.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tallywick::test {
namespace {

int count_entries(const char* directory) {
  std::error_code error;
  int count = 0;
  // The error_code overloads keep failures from throwing: a directory that cannot be opened yields
  // 0.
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

int settled_thread_count() {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  int count = thread_count();
  auto unchanged_since = Clock::now();
  // Each change restarts the 100 ms quiet period; after 2 s the latest count is returned even if
  // it is still changing.
  while (Clock::now() - unchanged_since < std::chrono::milliseconds(100) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int now = thread_count();
    if (now != count) {
      count = now;
      unchanged_since = Clock::now();
    }
  }
  return count;
}

std::size_t resident_memory_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    std::size_t kibibytes = 0;
    fields >> kibibytes;
    return kibibytes * 1024;
  }
  return 0;
}

std::size_t tcp_send_queue_bytes(std::uint16_t local_port, std::uint16_t remote_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    // Ports are hexadecimal after the colon: "0100007F:1F90" gives 0x1F90, or 8080.
    const auto port_of = [](const std::string& address) {
      const auto colon = address.find(':');
      return colon == std::string::npos ? 0ul : std::stoul(address.substr(colon + 1), nullptr, 16);
    };
    if (port_of(local) == local_port && port_of(remote) == remote_port) {
      // The send queue precedes the colon, also in hexadecimal: "00000A00:00000000" gives 2560
      // bytes.
      return std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
    }
  }
  return 0;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a zero timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tallywick::test
