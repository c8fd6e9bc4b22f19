#pragma once

// The host's main thread for server tests: a thread that runs the track poller's tick at a fixed
// rate against the simulated host, as REAPER's timer would. The simulated host belongs to this
// thread while it runs; tests change the session through `run`, which executes a task between
// two ticks and waits for it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tallywick {
class TrackPoller;
}

namespace tallywick::test {

class SimulatedMainThread {
 public:
  // With `should_tick`, a tick polls only while it answers true, as the extension's timer polls
  // only while a console session is connected (or commands wait).
  SimulatedMainThread(TrackPoller& poller, std::chrono::milliseconds period,
                      std::function<bool()> should_tick = {});
  ~SimulatedMainThread();
  SimulatedMainThread(const SimulatedMainThread&) = delete;
  SimulatedMainThread& operator=(const SimulatedMainThread&) = delete;

  // Runs `task` on the main thread between two ticks and returns when it has run.
  void run(const std::function<void()>& task);

 private:
  void loop();

  TrackPoller& poller_;
  const std::chrono::milliseconds period_;
  const std::function<bool()> should_tick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> task_;
  bool task_done_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tallywick::test
