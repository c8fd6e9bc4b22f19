#pragma once

// Edits the way the host's user interface (SetTrackUI*) and control surfaces
// (CSurf_On*ChangeEx) make them: the value goes through automation (sim/automation.h), the
// tracks that follow (sim/track_groups.h) move too, and undo changes are recorded. Making the
// undo point is the caller's (the user interface at the end of an edit, a surface edit at the
// next CSurf_FlushUndo). Raw writes (SetMediaTrackInfo_Value) do none of this.

#include "sim/track_groups.h"

namespace tallywick::sim {

class SimulatedHost;
struct Track;

struct EditRules {
  bool groups = true;     // track groups follow
  bool selection = true;  // other selected tracks follow when the track is selected
  // The surfaces are told as the user interface's edits tell them: mute and solo before the
  // host's next cycle, record arm at once, volume and pan only where the host is taken to
  // (UnverifiedFacts::kinder), polarity never.
  bool announce = true;
};

// Volume (linear) or pan (-1 ... 1) of `track` as the mixer shows it after the move; `relative`
// adds `value` in dB (volume) or to the pan. NaN leaves the control as it is.
double edit_volume(SimulatedHost& host, Track& track, double value, bool relative,
                   const EditRules& rules);
double edit_pan(SimulatedHost& host, Track& track, double value, bool relative,
                const EditRules& rules);

// Mute, solo, record arm or polarity: value < 0 toggles, 0 clears, 1 sets (solo: the user's
// default solo mode; another positive solo value is stored as it is). Returns the track's new
// value (I_SOLO for solo, else 0 or 1), or -1 when the track cannot take it (record arm on the
// master).
int edit_switch(SimulatedHost& host, Track& track, GroupedControl control, int value,
                const EditRules& rules);

}  // namespace tallywick::sim
