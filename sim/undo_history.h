#pragma once

// The project's undo history, kept the way the host keeps it: a list of undo points, each the
// state of the project at the moment it was made.
//
// Every write through a host function records a change (what it changed and how to put the
// value back), but only some calls make an undo point of the changes since the last one (see
// docs/simulated-host.md for which). Changes without a point yet are "open". Undo (command
// 40029) restores the state saved at the point before the newest one: it reverts the open
// changes, then the newest point's, newest first, and drops that point. So a write that made no
// point of its own is undone together with the newest point, as the host does when it reloads
// its previous state. There is no redo.
//
// Blocks (Undo_BeginBlock2 / Undo_EndBlock2) turn everything in between into one point: points
// asked for inside a block are not made, the block's end makes one. Edits of the control surface
// kind leave a pending point that CSurf_FlushUndo makes.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::sim {

class UndoHistory {
 public:
  static constexpr std::size_t kMaxPoints = 200;

  struct Change {
    std::string key;    // identifies the value (unique while its object lives)
    std::string label;  // what a person reads in the history, e.g. "Kick In volume"
    std::function<void()> revert;
  };
  struct Point {
    std::string description;
    std::vector<Change> changes;  // in the order they were first made
  };

  // Records a change. Only the first change of a value since the last point counts: its revert
  // puts back the value the point before held. `revert` must check its objects still exist.
  void record_change(std::string key, std::string label, std::function<void()> revert);
  // True when `key` has an open change (so a caller can skip building a costly revert).
  bool has_open_change(std::string_view key) const;

  // Makes one point of the open changes (a point with no changes too, as the host does). Inside
  // a block the changes stay open for the block's point.
  void add_point(std::string description);

  // Blocks count their depth; the outermost end makes the point. An end without a begin does
  // nothing.
  void begin_block();
  void end_block(std::string description);
  bool in_block() const { return block_depth_ > 0; }

  // A point the next flush makes (control surface edits).
  void set_pending(std::string description);
  bool pending() const { return !pending_.empty(); }
  // Makes the pending point; false when none is pending.
  bool flush_pending();

  // Reverts the open changes and the newest point; false (and nothing reverted) when there is
  // no point.
  bool undo();

  std::size_t size() const { return points_.size(); }
  const std::vector<Point>& points() const { return points_; }
  const std::vector<Change>& open_changes() const { return open_; }
  // The newest point's description, or empty.
  std::string newest_description() const {
    return points_.empty() ? std::string() : points_.back().description;
  }
  void clear();

 private:
  std::vector<Point> points_;
  std::vector<Change> open_;
  std::string pending_;
  int block_depth_ = 0;
};

}  // namespace tallywick::sim
