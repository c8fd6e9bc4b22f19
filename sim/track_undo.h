#pragma once

// Undo changes of track values, recorded before a write (sim/undo_history.h): each puts the
// value back if its track still exists. Selection is not part of the undo state (the host's
// default: selection changes are not undoable).

#include <functional>
#include <string>
#include <string_view>

#include "sim/automation.h"
#include "sim/undo_history.h"

namespace tallywick::sim {

class FxPlugin;
struct Track;

// A name for an object in undo keys: its address, unique while it lives.
std::string object_key(const void* object);

// Before writing the track info value under host key `key` (D_VOL, B_MUTE, ...;
// I_CUSTOMCOLOR). Does nothing for I_SELECTED and unknown keys.
void record_info_change(Track& track, std::string_view key);
// The undo key of FX parameter `param` of `plugin` (the host's "Bypass" and "Wet" included).
std::string fx_param_undo_key(const FxPlugin& plugin, int param);
// Records a change of `kind` (sim/undo_history.h) on `track` under `key`, labelled with the
// track's name and `what`.
// `changed` (optional) tells whether the value still differs from the one before.
void record_track_change(Track& track, std::string key, const std::string& what,
                         std::function<void()> revert, int kind,
                         std::function<bool()> changed = {});
// Before writing the track's volume or pan envelope.
void record_envelope_change(Track& track, AutomatedControl control);

}  // namespace tallywick::sim
