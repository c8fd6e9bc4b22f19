#include "sim/undo_history.h"

#include <algorithm>
#include <utility>

namespace tallywick::sim {
namespace {

void revert_newest_first(std::vector<UndoHistory::Change>& changes) {
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    if (change->revert) change->revert();
  }
}

}  // namespace

void UndoHistory::record_change(std::string key, std::string label, std::function<void()> revert) {
  if (has_open_change(key)) return;
  open_.push_back(Change{std::move(key), std::move(label), std::move(revert)});
}

bool UndoHistory::has_open_change(std::string_view key) const {
  return std::any_of(open_.begin(), open_.end(),
                     [key](const Change& change) { return change.key == key; });
}

void UndoHistory::add_point(std::string description) {
  if (in_block()) return;
  if (points_.size() == kMaxPoints) points_.erase(points_.begin());
  points_.push_back(Point{std::move(description), std::move(open_)});
  open_.clear();
  // Whatever was pending is part of this point now.
  pending_.clear();
}

void UndoHistory::begin_block() { ++block_depth_; }

void UndoHistory::end_block(std::string description) {
  if (block_depth_ == 0) return;
  if (--block_depth_ == 0) add_point(std::move(description));
}

void UndoHistory::set_pending(std::string description) { pending_ = std::move(description); }

bool UndoHistory::flush_pending() {
  if (pending_.empty()) return false;
  add_point(std::move(pending_));
  pending_.clear();
  return true;
}

bool UndoHistory::undo() {
  if (points_.empty()) return false;
  // Taken off first: a revert may write through functions that record again.
  std::vector<Change> open = std::move(open_);
  open_.clear();
  pending_.clear();
  Point newest = std::move(points_.back());
  points_.pop_back();
  revert_newest_first(open);
  revert_newest_first(newest.changes);
  // Reverts write the model directly; anything they recorded is not a change of the user's.
  open_.clear();
  return true;
}

void UndoHistory::clear() {
  points_.clear();
  open_.clear();
  pending_.clear();
  block_depth_ = 0;
}

}  // namespace tallywick::sim
