#pragma once

// A running NetworkServer on ephemeral loopback ports, with the real track poller ticking against
// the simulated host on a simulated main thread, and a fresh data folder for the update binary.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "mixer/track_poller.h"
#include "net/network_server.h"
#include "sim/simulated_host.h"
#include "support/simulated_main_thread.h"
#include "support/test_client.h"

namespace tallywick::test {

class ServerFixture : public ::testing::Test {
 protected:
  ServerFixture();
  ~ServerFixture() override;

  void SetUp() override;

  // Starts the poller's ticks (tests that want them from the start call it in SetUp).
  void start_main_thread();
  // Starts the ticks and waits for the poller's first snapshot; a fatal failure when none comes.
  void start_main_thread_and_wait_for_snapshot();
  // Says hello on `client`, expects the accepted hello_ack and then the first snapshot, and
  // returns the session id.
  std::string open_session(TestClient& client);
  // Runs `task` on the simulated main thread, where the host may be changed.
  void on_main_thread(const std::function<void()>& task);
  // Waits until the poller has published a revision above `revision`.
  bool wait_for_revision_above(std::uint64_t revision);

  std::uint16_t port() const { return server->bound_tcp_port(); }
  void write_update_binary(const std::string& content);

  // Whether the log holds a line that starts with "tallywick: " + `begin` and ends with `end`.
  static bool has_line(const std::string& log, std::string_view begin, std::string_view end);

  const std::filesystem::path data_directory;
  std::unique_ptr<sim::SimulatedHost> host;
  TrackPoller poller;
  std::unique_ptr<NetworkServer> server;
  std::unique_ptr<SimulatedMainThread> main_thread;
};

}  // namespace tallywick::test
