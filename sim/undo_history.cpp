/*
 * Gathers revertible changes in one open list and moves them into undo points, which undo() later
 * takes off and reverts. add_point takes the whole list, while add_point_covering splits it by
 * kind and by whether the value still differs. A pending edit is only a description and a control
 * name: its changes sit in the same open list until a point takes them.
 */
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

void UndoHistory::record_change(std::string key, std::string label, std::function<void()> revert,
                                int kind, std::function<bool()> changed) {
  // With writes 1.0 to 0.8 to 0.5, the revert kept is the one restoring 1.0.
  if (has_open_change(key)) return;
  open_.push_back(
      Change{std::move(key), std::move(label), std::move(revert), kind, std::move(changed)});
}

bool UndoHistory::has_open_change(std::string_view key) const {
  return std::any_of(open_.begin(), open_.end(),
                     [key](const Change& change) { return change.key == key; });
}

void UndoHistory::add_point(std::string description) {
  if (in_block()) return;
  if (points_.size() == kMaxPoints) points_.erase(points_.begin());
  points_.push_back(Point{std::move(description), std::move(open_)});
  ++revision_;
  open_.clear();
  // Whatever was pending is part of this point now.
  pending_.clear();
  pending_control_.clear();
}

bool UndoHistory::add_point_covering(std::string description, int which) {
  if (in_block()) return false;
  std::vector<Change> covered;
  std::vector<Change> rest;
  for (Change& change : open_) {
    // With `which` 3, kind 2 is covered (2 & 3 = 2), while kind 8 gives 0 and stays open.
    if ((change.kind & which) == 0) {
      rest.push_back(std::move(change));
    } else if (change.still_changed()) {
      covered.push_back(std::move(change));
    }
  }
  open_ = std::move(rest);
  // The open list is already replaced here, so changes that came back are dropped even when no
  // point is made.
  if (covered.empty()) return false;
  if (points_.size() == kMaxPoints) points_.erase(points_.begin());
  points_.push_back(Point{std::move(description), std::move(covered)});
  ++revision_;
  return true;
}

bool UndoHistory::add_point_if_changed(std::string description) {
  return add_point_covering(std::move(description), ~0);
}

void UndoHistory::begin_block() { ++block_depth_; }

void UndoHistory::end_block(std::string description) {
  if (block_depth_ == 0) return;
  // The depth drops first because add_point refuses inside a block; going from 2 to 1 makes no
  // point.
  if (--block_depth_ == 0) add_point(std::move(description));
}

void UndoHistory::prepare_pending(std::string_view control) {
  if (pending() && pending_control_ != control) flush_pending();
}

void UndoHistory::set_pending(std::string description, std::string control) {
  pending_ = std::move(description);
  pending_control_ = std::move(control);
}

bool UndoHistory::flush_pending() {
  if (pending_.empty()) return false;
  std::string description = std::move(pending_);
  pending_.clear();
  pending_control_.clear();
  // Inside a block this makes no point: the description is lost, but the changes stay open for the
  // block's point.
  add_point_if_changed(std::move(description));
  return true;
}

bool UndoHistory::undo() {
  if (points_.empty()) return false;
  // Taken off first: a revert may write through functions that record again.
  std::vector<Change> open = std::move(open_);
  open_.clear();
  pending_.clear();
  pending_control_.clear();
  Point newest = std::move(points_.back());
  points_.pop_back();
  ++revision_;
  // Open changes are newer than the point's, so for a value in both, the point's older state must
  // be written last.
  revert_newest_first(open);
  revert_newest_first(newest.changes);
  // Reverts write the model directly; anything they recorded is not a change of the user's.
  open_.clear();
  return true;
}

void UndoHistory::clear() {
  if (!points_.empty()) ++revision_;
  points_.clear();
  open_.clear();
  pending_.clear();
  pending_control_.clear();
  // An end_block whose begin came before the clear now does nothing.
  block_depth_ = 0;
}

}  // namespace tallywick::sim
