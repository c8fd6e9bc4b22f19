#pragma once

// The project's undo history as the simulator keeps it. Recorded (by the host functions and the
// transport): track info values written with SetMediaTrackInfo_Value, send and hardware output
// volume, pan and mute written with the "UI" send functions, FX parameters written with
// TrackFX_SetParamNormalized or TrackFX_SetEQParam, TrackFX_SetEnabled, EQ band switches and
// band types, and edit cursor moves by the marker commands (REAPER records those when its
// "cursor position changes" undo option is on). Play, stop, pause and record are not recorded,
// nor are edits made directly on the model (tests, the host's console).
//
// Continuous writes (track "D_" values, send volume and pan, FX parameters) to the same target
// less than kMergeSeconds apart merge into one step that undoes the whole gesture, as a fader
// drag is one undo point in the host. Switches, toggles and marker jumps are a step each. Undo
// (command 40029) reverts the newest step; there is no redo.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tallywick::sim {

class UndoHistory {
 public:
  static constexpr double kMergeSeconds = 1.0;
  static constexpr std::size_t kMaxSteps = 200;

  enum class Merge { gesture, never };

  // `target` names what changed; `revert` puts back the value it had before this write (it must
  // check that its objects still exist). A gesture write is dropped when it merges into the
  // newest step.
  void record(std::string target, double now, std::function<void()> revert,
              Merge merge = Merge::never);
  // Reverts the newest step; false when there is nothing to undo.
  bool undo();

  std::size_t size() const { return steps_.size(); }
  // The target of the newest step, or empty.
  std::string newest_target() const { return steps_.empty() ? std::string() : steps_.back().target; }
  void clear() { steps_.clear(); }

 private:
  struct Step {
    std::string target;
    double last_change;
    std::function<void()> revert;
    Merge merge;
  };
  std::vector<Step> steps_;
};

}  // namespace tallywick::sim
