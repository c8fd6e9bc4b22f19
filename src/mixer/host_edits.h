#pragma once

// How a console's edit reaches the host. The host's own mixer, its control surfaces and a plain
// write of the stored value differ in what follows an edit: only the first two write automation
// and let track groups follow, and only some of the mixer's setters tell other control surfaces
// by themselves. No setter makes an undo point of its own, so every edit that changed something
// ends with ours, made after the host's last call of the edit (the host adds a point only when
// something it covers changed since the last one, so ours never doubles one the host made).
// Every control takes the first way the host offers: its mixer's own ("UI") setter, else a
// control surface's setter, else the stored value. The other surfaces are told of each edit,
// except the extension's own surface (`own_surface`, may be null). Main thread only.

#include <cstdint>

#include "host/reaper_api.h"
#include "mixer/control_kinds.h"

namespace tallywick {

enum class EditPath : std::uint8_t { ui, surface, raw };

// Fader ("gain") and pan moves: the path the host offers.
EditPath volume_edit_path(const ReaperApi& host);
EditPath pan_edit_path(const ReaperApi& host);

// One value of a fader or pan move in progress (the host holds the edit open). `volume` is
// linear, `pan` -1...1. A surface setter leaves an undo point held: commit it with
// commit_surface_undo before the tick returns to the host.
void move_volume(const ReaperApi& host, MediaTrack* track, EditPath path, double volume,
                 IReaperControlSurface* own_surface);
void move_pan(const ReaperApi& host, MediaTrack* track, EditPath path, double pan,
              IReaperControlSurface* own_surface);
// Ends a fader or pan move with the value the host holds now (the console's `last` unless the
// user or an envelope moved it meanwhile), then makes the move's undo point (track
// configuration and envelopes). The end leaves the stored D_VOL / D_PAN as the move left it:
// while an envelope plays that is the control's trim, and a host whose end call stored the
// shown value there would play the envelope on top of itself, so it is put back exactly.
void finish_volume(const ReaperApi& host, ReaProject* project, MediaTrack* track, EditPath path,
                   double last, IReaperControlSurface* own_surface);
void finish_pan(const ReaperApi& host, ReaProject* project, MediaTrack* track, EditPath path,
                double last, IReaperControlSurface* own_surface);

// Ends a send's level or pan move (`ui_index` counts the hardware outputs first, as the host's
// UI send functions do) with the value the host holds, then its undo point.
void finish_send_volume(const ReaperApi& host, ReaProject* project, MediaTrack* track, int ui_index,
                        double last);
void finish_send_pan(const ReaperApi& host, ReaProject* project, MediaTrack* track, int ui_index,
                     double last);

// Ends a run of parameter sets on one FX parameter: the host's end of the edit (which ends a
// touch in Touch automation), then the move's undo point for the chain of track
// `track_index` (-1: the master).
void finish_fx_param(const ReaperApi& host, ReaProject* project, MediaTrack* track, int track_index,
                     int fx, int param);

// Puts a track's stored value ("D_VOL", "D_PAN") back to exactly `value` with a raw write, which
// changes nothing else; false when it already was that, bit for bit (nothing is written then).
bool restore_stored(const ReaperApi& host, MediaTrack* track, const char* key, double value);

// The host asks the registered surfaces whether a control is touched (which is how a console
// move holds Touch automation) only once a control surface's setter has moved a track's volume
// while it plays; whether its mixer setters start the asking too has not been seen. Called at
// the start of a move on `moved`, when no other move is open and the host has not asked since
// our previous tick: while `project` plays and `moved` is in Touch mode, moves the volume of a
// track in trim mode (the master first) through the surface setter by a hundredth of a dB and
// back, without ganging, puts its stored volume back exactly (the setter may keep a value less
// precise than the one asked for), and commits the surface's undo point, which then holds no
// change and makes none: no undo point, and a clean project stays clean. The trim track is
// `last_touched` (the track the host last named touched to the surfaces, null when none was
// named) where that is a track of `project` in trim mode, so nothing changes at all; otherwise
// the host's "last touched" track becomes the trim track and cannot be put back (the host has
// no function for it). False when it did not (no need, no trim track, or a host without the
// functions).
bool start_touch_polling(const ReaperApi& host, ReaProject* project, MediaTrack* moved,
                         const MediaTrack* last_touched);

// Commits the undo point a control surface's setter holds. The host has crashed closing a
// project while one was held, so none may be left when control returns to the host.
void commit_surface_undo(const ReaperApi& host);

// A switch on the channel strip ("mute", "solo", "record_enable", "invert", "main_send",
// "automation"): one edit and one undo point when it changes the track, nothing when the
// track already is as asked. False for any other control.
bool edit_channel_switch(const ReaperApi& host, MediaTrack* track, const ControlKindInfo& kind,
                         std::int32_t value, IReaperControlSurface* own_surface);

// "select": 1 selects `track` only (the master, `track_index` -1, included: it is selected
// exactly when it is the addressed track); 0 deselects `track` alone. The other surfaces hear
// of every track whose selection changed, once. No undo point of its own: whether selection is
// undoable is the user's setting in the host.
void edit_selection(const ReaperApi& host, std::int32_t track_index, MediaTrack* track,
                    std::int32_t value, IReaperControlSurface* own_surface);

// The undo point of an FX switch (bypass, EQ band switch, EQ band type) just written on the
// chain of track `track_index` (-1: the master). Call it only when the switch changed the FX.
void mark_fx_edit(const ReaperApi& host, std::int32_t track_index, const char* description);

}  // namespace tallywick
