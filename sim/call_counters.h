#pragma once

// How often each host function was called, so tests and benchmarks can see what a poll tick
// costs in host calls.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/host_function_names.h"

namespace tallywick::sim {

class CallCounters {
 public:
  void record(HostFunction function) { ++counts_[static_cast<std::size_t>(function)]; }
  // Calls of the function named `name` (0 for names the host does not offer).
  std::uint64_t count(std::string_view name) const;
  std::uint64_t count(HostFunction function) const {
    return counts_[static_cast<std::size_t>(function)];
  }
  std::uint64_t total() const;
  // The functions called at least once, with their counts, in table order.
  std::vector<std::pair<std::string_view, std::uint64_t>> nonzero() const;
  void reset() { counts_.fill(0); }

 private:
  std::array<std::uint64_t, kHostFunctionCount> counts_{};
};

}  // namespace tallywick::sim
