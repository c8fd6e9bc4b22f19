/*
 * Keeps the set of track and is_pan pairs that the surfaces call touched, rebuilt from nothing at
 * every ask(). note_edit() arms the polling, ask() does the work of one cycle, and touched() looks
 * up that cycle's answers.
 */
#include "sim/touch_polling.h"

#include "sim/control_surfaces.h"
#include "sim/session.h"
#include "sim/track_audio.h"

namespace tallywick::sim {

void TouchPolling::note_edit(const Track& track, bool surface, bool changed, bool kinder,
                             const Project& current) {
  if (active_ || !changed || (!surface && !kinder)) return;
  if (track.project != &current || !transport_rolling(current)) return;
  active_ = true;
  ++starts_;
}

void TouchPolling::stop() {
  active_ = false;
  touched_.clear();
}

void TouchPolling::ask(Project& current, ControlSurfaces& surfaces) {
  touched_.clear();
  // Comes before the counter, so a cycle that finds the transport halted is not counted and leaves
  // no answers.
  if (active_ && !transport_rolling(current)) stop();
  if (!active_) return;
  ++polled_cycles_;
  const auto ask_track = [&](Track& track) {
    for (int is_pan = 0; is_pan <= 1; ++is_pan) {
      if (surfaces.touched(track.handle(), is_pan)) touched_.emplace(&track, is_pan);
    }
  };
  ask_track(current.master());
  for (int i = 0; i < current.track_count(); ++i) ask_track(*current.track(i));
}

bool TouchPolling::touched(const Track& track, int is_pan) const {
  return touched_.count({&track, is_pan}) != 0;
}

}  // namespace tallywick::sim
