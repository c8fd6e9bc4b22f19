#pragma once

// Track automation as the host runs it: a volume and a pan envelope per track, the track's
// automation mode (I_AUTOMODE) and the global override.
//
// While the transport runs (playing, recording or paused), a lane (one control of one track)
// is "engaged": the mixer shows the lane's value instead of the stored D_VOL / D_PAN, which is
// the control's trim then. Each host cycle (`run_automation`, about 30 a second) decides per
// lane, by the mode that governs the track:
//
//   trim (0)      the envelope is never shown and never written; moves change D_VOL / D_PAN
//   read (1)      the envelope drives what the mixer shows; a move lasts until the next cycle
//   touch (2)     writes while a registered control surface reports the control touched (the
//                 host asks only once polling started, sim/touch_polling.h) and at the instant
//                 a move arrives, else reads like read
//   write (3)     writes the control's value at every cycle while playing
//   latch (4)     reads until the first move, then writes until playback stops
//   preview (5)   latch preview: like latch, but holds the value without writing
//   global override 5 = bypass: envelopes are neither read nor written
//
// Writing replaces the envelope between the previous written position and the play position
// with a point at the play position, and creates the envelope when there is none. Raw writes
// (SetMediaTrackInfo_Value) never write an envelope; while a lane is engaged they change only
// the trim. While stopped nothing is engaged and the mixer shows D_VOL / D_PAN (the host would
// show the envelope at the edit cursor; the simulator does not model that).

#include <functional>
#include <string>
#include <vector>

namespace tallywick::sim {

class Project;
struct Track;

inline constexpr int kAutomationTrim = 0;
inline constexpr int kAutomationRead = 1;
inline constexpr int kAutomationTouch = 2;
inline constexpr int kAutomationWrite = 3;
inline constexpr int kAutomationLatch = 4;
inline constexpr int kAutomationLatchPreview = 5;
// GetGlobalAutomationOverride: no override, or a mode; 5 means bypass there.
inline constexpr int kNoAutomationOverride = -1;
inline constexpr int kAutomationOverrideBypass = 5;

struct EnvelopePoint {
  double time = 0.0;   // seconds
  double value = 0.0;  // volume: linear gain (1.0 = 0 dB); pan: -1 ... 1
};

// Points in time order, linear between points, flat before the first and after the last.
class Envelope {
 public:
  bool empty() const { return points_.empty(); }
  const std::vector<EnvelopePoint>& points() const { return points_; }
  double value_at(double time) const;
  // Adds a point, replacing one at the same time.
  void add(double time, double value);
  // Removes the points after `after` up to and including `up_to`.
  void erase_between(double after, double up_to);
  void clear() { points_.clear(); }

  bool operator==(const Envelope&) const = default;

 private:
  std::vector<EnvelopePoint> points_;
};

inline bool operator==(const EnvelopePoint& a, const EnvelopePoint& b) {
  return a.time == b.time && a.value == b.value;
}

// One automated control of a track: its envelope and what playback made of it.
struct AutomationLane {
  Envelope envelope;
  bool engaged = false;  // the mixer shows `shown`, not the stored value
  double shown = 0.0;
  bool writing = false;     // a write pass is open
  double write_from = 0.0;  // play position of the pass's newest point
  bool latched = false;     // latch modes: a move came since playback started
  bool touched = false;     // a registered surface reported touch at the last cycle
};

enum class AutomatedControl { volume, pan };

AutomationLane& automation_lane(Track& track, AutomatedControl control);
// D_VOL or D_PAN.
double& stored_control(Track& track, AutomatedControl control);
// The mode in force for `track`: the override when there is one (kAutomationOverrideBypass
// stays 5 and means bypass), else I_AUTOMODE as an int (out of range reads 0).
int governing_mode(const Track& track, int global_override);
bool bypassed(int global_override);

// What the mixer shows (GetTrackUIVolPan): the engaged lane's value or the stored one.
double shown_control(const Track& track, AutomatedControl control);

// Whether a registered control surface held the control when the host asked at this cycle
// (looked up for tracks in touch mode while playing).
using TouchQuery = std::function<bool(Track& track, AutomatedControl control)>;

// One host cycle of automation for `project` at host time `now`.
void run_automation(Project& project, double now, int global_override, const TouchQuery& touched);

// A move as the host's user interface or a control surface makes it, at host time `now`:
// writes the envelope where the mode records moves, shows the value until the next cycle
// where the envelope reads, or changes the stored value. Records undo changes.
void move_automated_control(Track& track, AutomatedControl control, double value, double now,
                            int global_override);

// The play position where automation reads and writes; false while stopped.
bool automation_position(const Project& project, double now, double& position);

std::string control_label(AutomatedControl control);

}  // namespace tallywick::sim
