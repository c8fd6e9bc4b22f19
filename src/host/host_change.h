#pragma once

// A change the host announced to its control surfaces, as the hidden surface passes it on. The
// host calls every registered surface synchronously on its main thread, and during automation
// playback repeats the call for every automated control on every cycle whether the value moved
// or not: a receiver compares before it acts.

#include <cmath>

#include "host/reaper_types.h"

namespace tallywick {

enum class HostChangeKind {
  track_volume,      // SetSurfaceVolume
  track_pan,         // SetSurfacePan; also the pan mode (Extended SETPAN_EX)
  track_mute,        // SetSurfaceMute
  track_selected,    // SetSurfaceSelected
  track_solo,        // SetSurfaceSolo
  track_record_arm,  // SetSurfaceRecArm
  track_title,       // SetTrackTitle
  track_list,        // SetTrackListChange: tracks added, removed or reordered
  play_state,        // SetPlayState
  repeat_state,      // SetRepeatState
  track_selection,   // OnTrackSelection
  send_volume,       // Extended SETSENDVOLUME: `track`'s send `index`
  send_pan,          // Extended SETSENDPAN
  receive_volume,    // Extended SETRECVVOLUME: `track`'s receive `index`
  receive_pan,       // Extended SETRECVPAN
  fx_enabled,        // Extended SETFXENABLED: FX `index` of `track`
  fx_param,          // Extended SETFXPARAM: parameter `param` of FX `index`, `value` normalized
  fx_chain,          // Extended SETFXCHANGE: FX added, removed or reordered
  fx_preset,         // Extended TRACKFX_PRESET_CHANGED
  fx_param_info,     // Extended TRACKFX_PARAMINFO_CHANGED
};

struct HostChange {
  HostChangeKind kind = HostChangeKind::track_list;
  MediaTrack* track = nullptr;  // null for the project-wide kinds
  int index = -1;               // send, receive or FX index; -1 when the host gave none
  int param = -1;               // FX parameter
  double value = std::nan("");  // the announced value where the call carries one
};

}  // namespace tallywick
