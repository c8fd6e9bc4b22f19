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
// Each change is of one kind, the bits of Undo_OnStateChangeEx2's `which`: track configuration
// (volume, pan, switches, routing), FX, miscellaneous (the edit cursor) or track envelopes. A
// point asked for with `which` is made only when an open change of a kind it covers exists, and
// holds those changes; the others stay open.
//
// Blocks (Undo_BeginBlock2 / Undo_EndBlock2) turn everything in between into one point: points
// asked for inside a block are not made, the block's end makes one. Edits of the control surface
// kind hold one pending point, which the host commits on a surface edit of another control, at
// its next main loop cycle or on CSurf_FlushUndo.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::sim {

// Undo_OnStateChangeEx2's `which` bits, one per kind of change.
inline constexpr int kUndoTrackConfiguration = 1;
inline constexpr int kUndoFx = 2;
inline constexpr int kUndoMiscellaneous = 8;
inline constexpr int kUndoTrackEnvelopes = 32;

class UndoHistory {
 public:
  static constexpr std::size_t kMaxPoints = 200;

  struct Change {
    std::string key;    // identifies the value (unique while its object lives)
    std::string label;  // what a person reads in the history, e.g. "Kick In volume"
    std::function<void()> revert;
    int kind = kUndoTrackConfiguration;  // one of the kUndo* bits
    // False once the value is back where the point before left it (empty: always changed).
    std::function<bool()> changed;
    bool still_changed() const { return !changed || changed(); }
  };
  struct Point {
    std::string description;
    std::vector<Change> changes;  // in the order they were first made
  };

  // Records a change. Only the first change of a value since the last point counts: its revert
  // puts back the value the point before held. `revert` must check its objects still exist.
  void record_change(std::string key, std::string label, std::function<void()> revert,
                     int kind = kUndoTrackConfiguration, std::function<bool()> changed = {});
  // True when `key` has an open change (so a caller can skip building a costly revert).
  bool has_open_change(std::string_view key) const;

  // Makes one point of the open changes (a point with no changes too: an action that always
  // makes one). Inside a block the changes stay open for the block's point.
  void add_point(std::string description);
  // Makes one point of the open changes of the kinds in `which` whose value still differs from
  // the point before, when there is one; false (and no point) otherwise or inside a block. What
  // `which` does not cover stays open; changes that came back to their value are dropped.
  bool add_point_covering(std::string description, int which);
  // The same for every kind.
  bool add_point_if_changed(std::string description);

  // Blocks count their depth; the outermost end makes the point. An end without a begin does
  // nothing.
  void begin_block();
  void end_block(std::string description);
  bool in_block() const { return block_depth_ > 0; }

  // Before a control surface edit of `control` ("volume", "pan", "mute", ...): a point held
  // for another control is committed first.
  void prepare_pending(std::string_view control);
  // After it: the point the next flush makes.
  void set_pending(std::string description, std::string control);
  bool pending() const { return !pending_.empty(); }
  // Makes the pending point (when its edits changed something); false when none is pending.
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

  // Goes up with every point made and every undo: the host's project needs saving once its
  // history moved on since the save (sim/project_tabs.h).
  std::uint64_t revision() const { return revision_; }

 private:
  std::vector<Point> points_;
  std::vector<Change> open_;
  std::string pending_;
  std::string pending_control_;
  int block_depth_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace tallywick::sim
