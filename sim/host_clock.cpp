/*
 * Gives the manual time once one is set, otherwise the seconds since construction.
 */
#include "sim/host_clock.h"

namespace tallywick::sim {

double HostClock::now() const {
  if (manual_) return *manual_;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace tallywick::sim
