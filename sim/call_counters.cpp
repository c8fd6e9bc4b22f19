/*
 * Turns the tally kept per host function into answers by name, as a sum or as a list, with the
 * array index standing for the enum value.
 */
#include "sim/call_counters.h"

#include <numeric>

namespace tallywick::sim {

std::uint64_t CallCounters::count(std::string_view name) const {
  const auto function = host_function_by_name(name);
  return function ? count(*function) : 0;
}

std::uint64_t CallCounters::total() const {
  // The 64-bit zero sets the type of the sum; a plain 0 would add up in int.
  return std::accumulate(counts_.begin(), counts_.end(), std::uint64_t{0});
}

std::vector<std::pair<std::string_view, std::uint64_t>> CallCounters::nonzero() const {
  std::vector<std::pair<std::string_view, std::uint64_t>> result;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] != 0) {
      result.emplace_back(host_function_name(static_cast<HostFunction>(i)), counts_[i]);
    }
  }
  return result;
}

}  // namespace tallywick::sim
