#pragma once

// When the host asks the registered control surfaces about touch. It does not ask from the start:
// once a control surface has changed a track's volume or pan while the transport plays
// (CSurf_OnVolumeChangeEx / CSurf_OnPanChangeEx), it asks every registered surface
// GetTouchState(track, 0) and GetTouchState(track, 1) for the master and every track before
// every run of the surfaces, and Touch mode writes while an answer says touched. Until then
// Touch writes only at the instants values arrive.
//
// What the host leaves open is taken the harder way on the extension (sim/simulated_host.h):
//   - the mixer's own setters (SetTrackUIVolume / SetTrackUIPan) start the polling only under
//     UnverifiedFacts::kinder;
//   - a setter call that leaves the control where it was starts nothing;
//   - polling ends as soon as the current project stops playing (stopped or paused) or another
//     project becomes current; the next playback needs a surface edit again.

#include <cstdint>
#include <set>
#include <utility>

#include "host/reaper_types.h"

namespace tallywick::sim {

class ControlSurfaces;
class Project;
struct Track;

class TouchPolling {
 public:
  // A volume or pan edit of `track` that moved the control (`changed`) through a surface setter
  // (`surface`) or the mixer's setter; `kinder` is the host's answer to what is unverified.
  void note_edit(const Track& track, bool surface, bool changed, bool kinder,
                 const Project& current);
  // Polling ends (see above).
  void stop();
  // Before the surfaces run, at a cycle of the current project: ends the polling when it does
  // not play, else asks every surface about every track's volume and pan and keeps the answers.
  void ask(Project& current, ControlSurfaces& surfaces);
  // What the surfaces answered at this cycle (false when they were not asked).
  bool touched(const Track& track, int is_pan) const;

  bool active() const { return active_; }
  // How often polling started, and at how many cycles the surfaces were asked.
  std::uint64_t starts() const { return starts_; }
  std::uint64_t polled_cycles() const { return polled_cycles_; }

 private:
  bool active_ = false;
  std::set<std::pair<const Track*, int>> touched_;  // only compared, never followed
  std::uint64_t starts_ = 0;
  std::uint64_t polled_cycles_ = 0;
};

}  // namespace tallywick::sim
