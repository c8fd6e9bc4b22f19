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

// The host's own sensorless surfaces hold a touch 3 s after the last move. A console's stream
// has gaps of a tick or two while a hand moves; one second bridges slow moves and short
// hesitations, yet ends a move soon enough that the fader returns to its envelope promptly in
// Touch mode and that two moves a couple of seconds apart are two undo points.
inline constexpr std::chrono::milliseconds kGestureQuietTime{1000};

// What a gesture is a move of: a control's address as the console gives it.
struct GestureAddress {
  std::int32_t track_index = -1;  // -1 is the master
  std::string control;            // "gain", "pan", "send_gain", "send_pan", "fx_param", "reaeq_param"
  std::int32_t send_index = -1;
  std::int32_t fx_index = -1;
  std::int32_t fx_param_index = -1;
  bool is_db = false;
  std::int32_t eq_band_type = -1;
  std::int32_t eq_band_index = -1;
  std::int32_t eq_param_type = -1;

  bool operator==(const GestureAddress&) const = default;
};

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
    int host_param = -1;            // FX: the host parameter written
    TimePoint last_move{};
  };

  // The open gesture at `address` on `track`, or a new one (`path` is taken only by a new
  // one). A gesture open at the same address on another track (the console's track index now
  // names another track) is ended first. The caller writes the value and stores it.
  Gesture& move(const ReaperApi& host, const GestureAddress& address, ReaProject* project,
                MediaTrack* track, EditPath path, TimePoint now);

  // Ends every gesture whose last value is kGestureQuietTime old at `now`.
  void end_quiet(const ReaperApi& host, TimePoint now);
  // Ends every gesture.
  void end_all(const ReaperApi& host);

  bool empty() const { return open_.empty(); }
  // True while a fader (is_pan 0) or pan (is_pan 1) move on `track` is open: the console is
  // holding that control.
  bool touches(const MediaTrack* track, int is_pan) const;

 private:
  void end(const ReaperApi& host, const Gesture& gesture);

  std::vector<Gesture> open_;
};

}  // namespace tallywick
