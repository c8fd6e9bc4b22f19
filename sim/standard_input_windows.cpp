// Standard input on Windows. A console, a pipe and a file each need another way to wait for
// input without reading, so one thread reads instead, blocking in ReadFile, and hands over what
// it reads. The thread owns its share of the state: when the reader goes away while the thread
// still waits for input, the thread ends with the process.

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/standard_input.h"

namespace tallywick::sim {

struct StandardInput::State {
  std::mutex mutex;
  std::condition_variable arrived;
  std::string pending;
  bool ended = false;
};

StandardInput::StandardInput() : state_(std::make_shared<State>()) {
  std::thread([state = state_] {
    try {
      const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
      char buffer[4096];
      DWORD count = 0;
      while (input != nullptr && input != INVALID_HANDLE_VALUE &&
             ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        std::lock_guard lock(state->mutex);
        state->pending.append(buffer, count);
        state->arrived.notify_all();
      }
    } catch (...) {
      // Out of memory for the pending text: the input ends here.
    }
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->arrived.notify_all();
  }).detach();
}

StandardInput::~StandardInput() = default;

StandardInput::Read StandardInput::read(std::chrono::milliseconds timeout, std::string& text) {
  std::unique_lock lock(state_->mutex);
  state_->arrived.wait_for(lock, timeout,
                           [this] { return !state_->pending.empty() || state_->ended; });
  if (!state_->pending.empty()) {
    text += state_->pending;
    state_->pending.clear();
    return Read::data;
  }
  return state_->ended ? Read::ended : Read::nothing;
}

}  // namespace tallywick::sim
