#pragma once

// The edit check's probe of the extension's start of a touch: while the check's tab plays with
// its probe track in Touch mode, the extension's start (mixer/host_edits.h,
// start_touch_polling) runs alone, and the probe compares what the host holds before and after
// it: whether the host starts asking the surfaces about touch, and what else is left of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/probe_result.h"
#include "check/scratch_project.h"
#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"

namespace tallywick::check {

inline constexpr const char* kTouchStartProbe = "start of a touch";

// What a start of a touch could leave behind in the check's tab.
struct TouchStartState {
  struct Volume {
    const MediaTrack* track = nullptr;
    std::string label;   // "the master", "track 1", ...
    double value = 0.0;  // D_VOL, compared bit for bit
  };
  std::vector<Volume> volumes;  // the master first
  std::optional<std::string> newest_point;
  std::optional<bool> dirty;  // not told by a host without IsProjectDirty
  // Extended(SETLASTTOUCHEDTRACK) calls to the hidden surface so far, and the track of the last.
  std::uint64_t last_touched_calls = 0;
  const MediaTrack* last_touched = nullptr;

  static TouchStartState of(const ReaperApi& host, const ScratchProject& scratch);
};

struct TouchStartSeen {
  bool started = false;         // the extension's start ran (it had a track to start with)
  bool asked_before = false;    // the host already asked the surfaces before it
  std::uint64_t questions = 0;  // touch questions in the host cycles after it
  int cycles = 0;
  TouchStartState before;
  TouchStartState after;
  bool saved_first = false;  // the tab was saved to a file of its own to tell the dirty flag
};

ProbeResult judge_touch_start(const TouchStartSeen& seen);

}  // namespace tallywick::check
