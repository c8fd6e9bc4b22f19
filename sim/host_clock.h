#pragma once

// The simulated host's time: seconds since the host started. It runs on the steady clock until
// a test takes it over with set() or advance(); from then on it stands still between calls, so
// meters, playback positions and automation are deterministic.

#include <chrono>
#include <optional>

namespace tallywick::sim {

class HostClock {
 public:
  HostClock() : start_(std::chrono::steady_clock::now()) {}

  double now() const;
  // Manual time from now on.
  void set(double seconds) { manual_ = seconds; }
  void advance(double seconds) { manual_ = now() + seconds; }
  bool manual() const { return manual_.has_value(); }

 private:
  std::chrono::steady_clock::time_point start_;
  std::optional<double> manual_;
};

}  // namespace tallywick::sim
