// Console edits of channel strips and sends as the host's own surfaces make them: fader, pan and
// send moves as gestures (mixer/control_gestures.h), switches as single edits, through the first
// path the host offers (mixer/host_edits.h).

#include <limits>

#include "mixer/host_edits.h"
#include "mixer/track_poller.h"

namespace tallywick {
namespace {

GestureAddress gesture_address(const TrackPoller::PendingControl& control) {
  return {control.track_index,  control.control,        control.send_index,
          control.fx_index,     control.fx_param_index, control.is_db,
          control.eq_band_type, control.eq_band_index,  control.eq_param_type};
}

}  // namespace

void TrackPoller::edit_channel(const ReaperApi& host, MediaTrack* track,
                               const PendingControl& control, const ControlKindInfo& kind,
                               double value, TimePoint now) {
  if (kind.continuous) {  // the fader and the pan knob
    const bool volume = kind.id == ControlId::gain;
    const EditPath path = volume ? volume_edit_path(host) : pan_edit_path(host);
    // The mixer's setters may not make the host ask our surface about touch; a surface setter's
    // change does. Only with no other move open: the surface's undo point, committed at once,
    // would cut an open move's changes into a point of their own.
    const MediaTrack* const last_touched =
        own_surface_heard != nullptr ? own_surface_heard->calls().last_touched_track : nullptr;
    if (path == EditPath::ui && gestures.empty() && !host_asks_touch &&
        start_touch_polling(host, current_project, track, last_touched)) {
      host_asks_touch = true;  // from the host's next cycle
    }
    ControlGestures::Gesture& gesture =
        gestures.move(host, gesture_address(control), {}, current_project, track, path, now);
    // Touched for the host are the tracks this call actually takes along, not every track
    // whose group or selection could follow.
    const std::vector<ControlGestures::ShownValue> followers_before =
        ControlGestures::possible_followers(host, gesture);
    if (volume) {
      move_volume(host, track, gesture.path, value, own_surface);
    } else {
      move_pan(host, track, gesture.path, value, own_surface);
    }
    ControlGestures::note_followers(host, gesture, followers_before);
    gesture.last_value = value;
    if (gesture.path == EditPath::surface) surface_undo_held = true;
  } else if (kind.id == ControlId::select) {
    edit_selection(host, control.track_index, track, control.value, own_surface);
  } else {
    edit_channel_switch(host, track, kind, control.value, own_surface);
  }
}

void TrackPoller::edit_send_level(const ReaperApi& host, MediaTrack* track,
                                  const PendingControl& control, const GestureTarget& send,
                                  int ui_index, double value, TimePoint now) {
  ControlGestures::Gesture& gesture = gestures.move(host, gesture_address(control), send,
                                                    current_project, track, EditPath::ui, now);
  // isend 0: a move in progress; the gesture's end makes it one edit with isend 1.
  if (control.control == "send_gain") {
    host.SetTrackSendUIVol(track, ui_index, value, 0);
  } else {
    host.SetTrackSendUIPan(track, ui_index, value, 0);
  }
  gesture.last_value = value;
}

void TrackPoller::note_fx_move(const ReaperApi& host, MediaTrack* track,
                               const PendingControl& control, int host_fx, int host_param,
                               TimePoint now) {
  GestureTarget target;
  if (host.TrackFX_GetFXGUID != nullptr) {
    if (const Guid* const guid = host.TrackFX_GetFXGUID(track, host_fx)) {
      target.has_fx_guid = true;
      target.fx_guid = *guid;
    }
  }
  ControlGestures::Gesture& gesture = gestures.move(host, gesture_address(control), target,
                                                    current_project, track, EditPath::ui, now);
  gesture.host_fx = host_fx;
  gesture.host_param = host_param;
}

void TrackPoller::end_gestures() {
  ReaperApi host;
  {
    std::lock_guard lock(mutex);
    host = api;
  }
  // The host tells the surfaces of these edits from inside them: only marked, read later.
  const BusyScope busy(busy_depth);
  gestures.end_all(host);
}

bool TrackPoller::has_open_gestures() const { return !gestures.empty(); }

void TrackPoller::set_own_surface(HiddenControlSurface* surface) {
  own_surface_heard = surface;
  own_surface = surface != nullptr ? surface->instance() : nullptr;
  gestures.set_own_surface(own_surface);
}

void TrackPoller::commit_held_surface_undo(const ReaperApi& host) {
  if (!surface_undo_held) return;
  surface_undo_held = false;
  commit_surface_undo(host);
}

bool TrackPoller::is_touched(const MediaTrack* track, int is_pan) const {
  return gestures.touches(track, is_pan);
}

bool TrackPoller::answer_touch_question(const MediaTrack* track, int is_pan) {
  ++touch_questions;
  return is_touched(track, is_pan);
}

}  // namespace tallywick
