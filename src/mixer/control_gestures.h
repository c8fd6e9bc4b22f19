#pragma once

// A console sends a continuous control (a fader, a pan knob, an FX parameter) as a stream of
// absolute values and never says that the hand has let go. The host, though, wants a move as
// one edit: values while it goes on, then one end, which makes the move's undo point and ends
// the touch in Touch automation. A gesture is that edit for one control address: opened by the
// first value, kept open by each further one, and ended once, with its last value, when no
// value came for kGestureQuietTime, or earlier when something needs the edit closed (a
// transport action such as "undo", a project switch, the console leaving, unload).
// Main thread only.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/reaper_api.h"
#include "mixer/host_edits.h"

namespace tallywick {

// The console has no touch sensor, so a hand resting on a still fader looks like a hand gone.
// Every sensorless surface that ships with the host holds a touch 3 s after the last move; a
// shorter hold lets Touch automation take the fader back to its envelope under a resting hand.
inline constexpr std::chrono::milliseconds kGestureQuietTime{3000};

// What a gesture is a move of: a control's address as the console gives it.
struct GestureAddress {
  std::int32_t track_index = -1;  // -1 is the master
  std::string control;  // "gain", "pan", "send_gain", "send_pan", "fx_param", "reaeq_param"
  std::int32_t send_index = -1;
  std::int32_t fx_index = -1;
  std::int32_t fx_param_index = -1;
  bool is_db = false;
  std::int32_t eq_band_type = -1;
  std::int32_t eq_band_index = -1;
  std::int32_t eq_param_type = -1;

  bool operator==(const GestureAddress&) const = default;
};

// What finds a move's target again once positions under it changed (a send added before it, an
// FX moved): the send's destination and which of the track's sends to it, the FX's GUID. A part
// left unknown compares by position.
struct GestureTarget {
  MediaTrack* send_destination = nullptr;
  std::int32_t send_occurrence = 0;  // earlier sends of the track to the same destination
  bool has_fx_guid = false;
  Guid fx_guid{};
};

// The send part of a target: the destination of `track`'s send `send_index` (sends only, as
// the console counts them) and its occurrence; an unknown destination when the host cannot say.
GestureTarget read_send_target(const ReaperApi& host, MediaTrack* track, std::int32_t send_index);

class ControlGestures {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Gesture {
    GestureAddress address;
    ReaProject* project = nullptr;  // the project the track belonged to
    MediaTrack* track = nullptr;
    EditPath path = EditPath::raw;  // fader and pan: how the move reaches the host
    double last_value = 0.0;        // in host units: linear volume, pan -1...1
    int host_fx = -1;               // FX: the host address of the FX written (the console's
                                    // row index is in `address`)
    bool has_fx_guid = false;       // FX: the written FX's identity, which finds it at the end
    Guid fx_guid{};
    int host_param = -1;  // FX: the host parameter written
    // Sends: the track the send goes to, which finds the send again when sends were added or
    // removed during the move (null when the host cannot say).
    MediaTrack* send_destination = nullptr;
    std::int32_t send_occurrence = 0;
    // Fader and pan: the other tracks whose shown value one of the move's host calls changed
    // (through the moved track's groups or the selection), so that the host took them along.
    std::vector<MediaTrack*> followers;
    TimePoint last_move{};
    bool ending = false;  // its end is being made; it still counts as touched meanwhile
  };

  // The extension's own registered surface, left out when the other surfaces are told.
  void set_own_surface(IReaperControlSurface* surface) { own_surface_ = surface; }

  // The open gesture of the same control of the same target (`track`, and `target` below it),
  // which takes `address` as where that target is now; or a new one (`path` is taken only by a
  // new one). A gesture open at the same address on another track (the console's position now
  // names another track) is ended first. The caller writes the value and stores it.
  Gesture& move(const ReaperApi& host, const GestureAddress& address, const GestureTarget& target,
                ReaProject* project, MediaTrack* track, EditPath path, TimePoint now);

  // Ends every gesture whose last value is kGestureQuietTime old at `now`.
  void end_quiet(const ReaperApi& host, TimePoint now);
  // Ends every gesture.
  void end_all(const ReaperApi& host);

  // What a track showed before one of a fader or pan move's host calls.
  struct ShownValue {
    MediaTrack* track = nullptr;
    double value = 0.0;
  };
  // Before a fader or pan gesture's host call: the shown values (GetTrackUIVolPan) of the tracks
  // that may follow it, the members of the moved track's groups for that control and, while the
  // moved track is selected, the other selected tracks. Empty for raw writes, which no track
  // follows.
  static std::vector<ShownValue> possible_followers(const ReaperApi& host, const Gesture& gesture);
  // After the call: those whose shown value it changed follow the move until its end.
  static void note_followers(const ReaperApi& host, Gesture& gesture,
                             const std::vector<ShownValue>& before);

  bool empty() const { return open_.empty(); }
  // True while a fader (is_pan 0) or pan (is_pan 1) move on `track` is open, until its end has
  // been made: the console is holding that control. Also true for a track the move's host calls
  // took along (its groups or the selection), as the mouse makes followers write; not for a track
  // that could follow but did not (grouping off, selected after the move's last value).
  bool touches(const MediaTrack* track, int is_pan) const;

 private:
  // Ends the gestures `chosen` picks, each once, while they still count as touched.
  template <typename Chosen>
  void end_chosen(const ReaperApi& host, Chosen chosen);
  void end(const ReaperApi& host, const Gesture& gesture);

  std::vector<Gesture> open_;
  IReaperControlSurface* own_surface_ = nullptr;
};

}  // namespace tallywick
