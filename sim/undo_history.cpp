#include "sim/undo_history.h"

#include <utility>

namespace tallywick::sim {

void UndoHistory::record(std::string target, double now, std::function<void()> revert,
                         Merge merge) {
  if (merge == Merge::gesture && !steps_.empty()) {
    Step& newest = steps_.back();
    if (newest.merge == Merge::gesture && newest.target == target &&
        now - newest.last_change < kMergeSeconds && now >= newest.last_change) {
      newest.last_change = now;
      return;
    }
  }
  if (steps_.size() == kMaxSteps) steps_.erase(steps_.begin());
  steps_.push_back(Step{std::move(target), now, std::move(revert), merge});
}

bool UndoHistory::undo() {
  if (steps_.empty()) return false;
  // Taken off first: the revert may write through functions that record again.
  Step step = std::move(steps_.back());
  steps_.pop_back();
  if (step.revert) step.revert();
  return true;
}

}  // namespace tallywick::sim
