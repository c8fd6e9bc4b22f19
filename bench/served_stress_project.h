#pragma once

// The simulated host's stress project, read by the real poller and served by the real network
// server on ephemeral loopback ports: the fixture of the benchmarks that measure through a live
// connection. Nothing runs the host's timer here; each benchmark drives the poller its own way.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/reaper_api.h"
#include "mixer/track_poller.h"
#include "net/network_server.h"
#include "sim/project_file.h"
#include "sim/simulated_host.h"

namespace tallywick::bench {

class ServedStressProject {
 public:
  // `name` names the server's data folder (under the system's temporary folder) for this run.
  ServedStressProject(const std::string& name, int tracks)
      : data_directory(
            std::filesystem::temp_directory_path() /
            (name + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))),
        host(sim::make_stress_project(tracks)),
        server(data_directory, 0, 0) {
    std::filesystem::create_directories(data_directory);
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
    server.set_track_poller(&poller);
    started_ = server.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (started_ && server.bound_tcp_port() == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ServedStressProject() {
    server.stop();
    std::error_code error;
    std::filesystem::remove_all(data_directory, error);
  }
  ServedStressProject(const ServedStressProject&) = delete;
  ServedStressProject& operator=(const ServedStressProject&) = delete;

  // The server started and bound its TCP port.
  bool ready() const { return started_ && server.bound_tcp_port() != 0; }

  std::filesystem::path data_directory;
  sim::SimulatedHost host;
  TrackPoller poller;
  NetworkServer server;

 private:
  bool started_ = false;
};

// The sample at `fraction` (0.5 the median) of `samples`, nearest rank; 0 for none.
inline double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  const auto rank =
      static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(rank, samples.size() - 1)];
}

}  // namespace tallywick::bench
