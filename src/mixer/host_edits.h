#pragma once

// How a console's edit reaches the host. The host's own mixer, its control surfaces and a plain
// write of the stored value differ in what follows an edit: only the first two write automation,
// let track groups follow and leave an undo point, and only the first tells other control
// surfaces by itself. So every control takes the first way the host offers: its mixer's own
// ("UI") setter, else a control surface's setter followed by a word to the other surfaces, else
// the stored value, followed by that word and an undo point of our own. Main thread only.

#include <cstdint>

#include "host/reaper_api.h"
#include "mixer/control_kinds.h"

namespace tallywick {

enum class EditPath : std::uint8_t { ui, surface, raw };

// Fader ("gain") and pan moves: the path the host offers.
EditPath volume_edit_path(const ReaperApi& host);
EditPath pan_edit_path(const ReaperApi& host);

// One value of a fader or pan move in progress (the host holds the edit open). `volume` is
// linear, `pan` -1...1.
void move_volume(const ReaperApi& host, MediaTrack* track, EditPath path, double volume);
void move_pan(const ReaperApi& host, MediaTrack* track, EditPath path, double pan);
// Ends a fader or pan move with its last value: the one undo point of the move.
void finish_volume(const ReaperApi& host, ReaProject* project, MediaTrack* track, EditPath path,
                   double volume);
void finish_pan(const ReaperApi& host, ReaProject* project, MediaTrack* track, EditPath path,
                double pan);

// Ends a send's level or pan move with its last value (`ui_index` counts the hardware outputs
// first, as the host's UI send functions do).
void finish_send_volume(const ReaperApi& host, MediaTrack* track, int ui_index, double volume);
void finish_send_pan(const ReaperApi& host, MediaTrack* track, int ui_index, double pan);

// Ends a run of parameter sets on one FX parameter: the undo point of the whole move, then the
// host's end of the edit (which ends a touch in Touch automation).
void finish_fx_param(const ReaperApi& host, ReaProject* project, MediaTrack* track, int fx,
                     int param);

// A switch on the channel strip ("mute", "solo", "record_enable", "invert", "main_send",
// "automation"): one edit, one undo point. False for any other control.
bool edit_channel_switch(const ReaperApi& host, MediaTrack* track, const ControlKindInfo& kind,
                         std::int32_t value);

// "select": 1 selects `track` only (the master, `track_index` -1, included: it is selected
// exactly when it is the addressed track); 0 deselects `track` alone. No undo point of its own:
// whether selection is undoable is the user's setting in the host.
void edit_selection(const ReaperApi& host, std::int32_t track_index, MediaTrack* track,
                    std::int32_t value);

// The undo point of an FX switch (bypass, EQ band switch, EQ band type) already written.
void mark_fx_edit(const ReaperApi& host, const char* description);

}  // namespace tallywick
