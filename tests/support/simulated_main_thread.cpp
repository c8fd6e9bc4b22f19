/*
 * A single worker thread runs handed-over tasks and polls in turn, while each caller of run blocks
 * until its task is done. The mutex guards the task slot and both flags. One condition variable
 * wakes the loop, the waiting caller and callers queued for the slot, hence notify_all.
 */
#include "support/simulated_main_thread.h"

#include <utility>

#include "mixer/track_poller.h"

namespace tallywick::test {

SimulatedMainThread::SimulatedMainThread(TrackPoller& poller, std::chrono::milliseconds period,
                                         std::function<bool()> should_tick)
    : poller_(poller),
      period_(period),
      should_tick_(std::move(should_tick)),
      thread_([this] { loop(); }) {}

SimulatedMainThread::~SimulatedMainThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SimulatedMainThread::run(const std::function<void()>& task) {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return !task_; });
  task_ = task;
  task_done_ = false;
  wake_.notify_all();
  wake_.wait(lock, [this] { return task_done_; });
  task_ = nullptr;
  wake_.notify_all();
}

void SimulatedMainThread::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (task_ && !task_done_) {
      task_();
      task_done_ = true;
      wake_.notify_all();
    }
    // Unlocked during the tick, so a caller can place its task while a poll is running; the task
    // starts only after that poll returns.
    lock.unlock();
    if (!should_tick_ || should_tick_()) poller_.poll_main_thread();
    lock.lock();
    wake_.wait_for(lock, period_,
                   [this] { return stopping_ || (static_cast<bool>(task_) && !task_done_); });
  }
}

}  // namespace tallywick::test
