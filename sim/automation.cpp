/*
 * Plays and records volume and pan envelopes in step with the transport. Once per cycle
 * run_automation takes the master and every track through run_lane, which decides whether a lane
 * writes, follows its envelope or lets go. Moves arrive between cycles through
 * move_automated_control. The two meet in the AutomationLane: a move leaves its value in shown and
 * may set latched, and the next cycle goes by both. Readers get the outcome from shown_control,
 * which picks the lane's value or the stored one by the engaged flag.
 */
#include "sim/automation.h"

#include <algorithm>
#include <cmath>

#include "sim/session.h"
#include "sim/track_undo.h"
#include "sim/transport.h"

namespace tallywick::sim {
namespace {

constexpr AutomatedControl kControls[] = {AutomatedControl::volume, AutomatedControl::pan};

// The paused bit wins over the playing bit, so a paused project still has an automation position
// but does not write.
bool playing(const Project& project) {
  return (project.play_state & kPlayStatePlaying) != 0 &&
         (project.play_state & kPlayStatePaused) == 0;
}

// Modes in which the envelope drives the control when nothing writes it.
bool reads_envelope(int mode) { return mode >= kAutomationRead && mode <= kAutomationLatchPreview; }

// Keeps the envelope and the last shown value. Clearing writing makes the next write_point open a
// new pass.
void release(AutomationLane& lane) {
  lane.engaged = false;
  lane.writing = false;
  lane.latched = false;
  lane.touched = false;
}

// Writes `value` at `position`, over what the envelope held since the pass's previous point.
void write_point(Track& track, AutomatedControl control, double position, double value) {
  AutomationLane& lane = automation_lane(track, control);
  // Called while the envelope still holds its old points.
  record_envelope_change(track, control);
  // A position behind the last written one, as after a jump back, starts a new pass there, so
  // nothing is erased across the jump. Within a pass, going from 4.0 to 4.5 removes the points
  // after 4.0 up to 4.5 and adds one at 4.5.
  if (!lane.writing || position < lane.write_from) {
    lane.writing = true;
    lane.write_from = position;
  }
  lane.envelope.erase_between(lane.write_from, position);
  lane.envelope.add(position, value);
  lane.write_from = position;
}

void run_lane(Track& track, AutomatedControl control, bool rolling, double position,
              int global_override, const TouchQuery& touched) {
  AutomationLane& lane = automation_lane(track, control);
  // Has to come before the mode is used: the bypass override and latch preview are both 5, so
  // governing_mode alone cannot tell them apart.
  if (bypassed(global_override)) {
    release(lane);
    return;
  }
  const int mode = governing_mode(track, global_override);
  // An empty std::function would throw when called, so it is tested first. The surface is asked
  // only in touch mode while rolling.
  lane.touched = rolling && mode == kAutomationTouch && touched && touched(track, control);
  const bool writes =
      rolling && (mode == kAutomationWrite || (mode == kAutomationLatch && lane.latched) ||
                  (mode == kAutomationTouch && lane.touched));
  if (writes) {
    // A lane that was not engaged starts writing from the stored value; an engaged one goes on
    // with the value it already shows, so a change from read to write causes no step.
    if (!lane.engaged) lane.shown = stored_control(track, control);
    lane.engaged = true;
    write_point(track, control, position, lane.shown);
    return;
  }
  // Closes the pass, so that a later write does not erase the stretch played in between.
  lane.writing = false;
  // Before its first move a preview lane reads like the other modes. A lane with an empty envelope
  // is disengaged instead, because value_at would give 0.0, which is silence for a volume.
  if (mode == kAutomationLatchPreview && lane.latched) {
    lane.engaged = true;  // holds the previewed value
  } else if (reads_envelope(mode) && !lane.envelope.empty()) {
    lane.engaged = true;
    lane.shown = lane.envelope.value_at(position);
  } else {
    lane.engaged = false;
  }
}

}  // namespace

double Envelope::value_at(double time) const {
  if (points_.empty()) return 0.0;
  // The negated comparisons also send a NaN time here. Past both tests the time lies strictly
  // inside the points, so upper_bound has a point on either side.
  if (!(time > points_.front().time)) return points_.front().value;
  if (!(time < points_.back().time)) return points_.back().value;
  const auto after =
      std::upper_bound(points_.begin(), points_.end(), time,
                       [](double t, const EnvelopePoint& point) { return t < point.time; });
  const EnvelopePoint& b = *after;
  const EnvelopePoint& a = *(after - 1);
  if (b.time == a.time) return b.value;
  // With points (1.0, 0.2) and (3.0, 0.6), time 2.0 gives 0.2 + 0.4 * 1.0 / 2.0 = 0.4.
  return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
}

// Inserting at the lower bound keeps the points sorted, which the binary searches need, and keeps
// their times unique.
void Envelope::add(double time, double value) {
  const auto at =
      std::lower_bound(points_.begin(), points_.end(), time,
                       [](const EnvelopePoint& point, double t) { return point.time < t; });
  if (at != points_.end() && at->time == time) {
    at->value = value;
  } else {
    points_.insert(at, EnvelopePoint{time, value});
  }
}

void Envelope::erase_between(double after, double up_to) {
  std::erase_if(points_, [after, up_to](const EnvelopePoint& point) {
    // The point at `after` itself survives: during a pass it is the one written last.
    return point.time > after && point.time <= up_to;
  });
}

AutomationLane& automation_lane(Track& track, AutomatedControl control) {
  return control == AutomatedControl::volume ? track.volume_automation : track.pan_automation;
}

double& stored_control(Track& track, AutomatedControl control) {
  return control == AutomatedControl::volume ? track.volume : track.pan;
}

int governing_mode(const Track& track, int global_override) {
  // kNoAutomationOverride is -1 and falls outside this range, leaving the choice to the track.
  if (global_override >= kAutomationTrim && global_override <= kAutomationOverrideBypass) {
    return global_override;
  }
  const double mode = track.automation_mode;
  // Tested before the cast, since converting NaN or a huge double to int is undefined. A mode of
  // 2.7 becomes 2, while 5.5 becomes trim.
  if (!(mode >= kAutomationTrim && mode <= kAutomationLatchPreview)) return kAutomationTrim;
  return static_cast<int>(mode);
}

bool bypassed(int global_override) { return global_override == kAutomationOverrideBypass; }

double shown_control(const Track& track, AutomatedControl control) {
  // The cast only allows the non-const accessors to be reused; nothing is written through it.
  Track& mutable_track = const_cast<Track&>(track);
  const AutomationLane& lane = automation_lane(mutable_track, control);
  return lane.engaged ? lane.shown : stored_control(mutable_track, control);
}

bool automation_position(const Project& project, double now, double& position) {
  if (project.play_state == 0) return false;
  position = play_position(project, now);
  return true;
}

void run_automation(Project& project, double now, int global_override, const TouchQuery& touched) {
  double position = 0.0;
  const bool running = automation_position(project, now, position);
  const bool rolling = running && playing(project);
  auto run_track = [&](Track& track) {
    for (AutomatedControl control : kControls) {
      if (running) {
        run_lane(track, control, rolling, position, global_override, touched);
      } else {
        // Stopping also clears latched, so latch modes wait for a new move after the next start.
        release(automation_lane(track, control));
      }
    }
  };
  run_track(project.master());
  for (int i = 0; i < project.track_count(); ++i) run_track(*project.track(i));
}

void move_automated_control(Track& track, AutomatedControl control, double value, double now,
                            int global_override) {
  AutomationLane& lane = automation_lane(track, control);
  double position = 0.0;
  // A track without a project counts as stopped, which also means the project is not null wherever
  // the code below uses it.
  const bool running =
      track.project != nullptr && automation_position(*track.project, now, position);
  const int mode = governing_mode(track, global_override);
  if (!running || bypassed(global_override) || mode == kAutomationTrim) {
    record_info_change(track, control == AutomatedControl::volume ? "D_VOL" : "D_PAN");
    stored_control(track, control) = value;
    return;
  }
  const bool rolling = playing(*track.project);
  const bool records =
      rolling && (mode == kAutomationTouch || mode == kAutomationWrite || mode == kAutomationLatch);
  // Set only while rolling: a move made during a pause does not start a latch.
  if (rolling && (mode == kAutomationLatch || mode == kAutomationLatchPreview)) {
    lane.latched = true;
  }
  // The point is written at once, at the moment of the move, without waiting for the next cycle.
  if (records) {
    lane.engaged = true;
    lane.shown = value;
    write_point(track, control, position, value);
    return;
  }
  if (lane.engaged || (mode == kAutomationLatchPreview && lane.latched)) {
    // The envelope takes the control back at the next cycle (a preview holds it).
    lane.engaged = true;
    lane.shown = value;
    return;
  }
  // Reached, for example, in read mode with an empty envelope: the lane is not engaged, so the
  // move changes the stored value and lasts.
  record_info_change(track, control == AutomatedControl::volume ? "D_VOL" : "D_PAN");
  stored_control(track, control) = value;
}

std::string control_label(AutomatedControl control) {
  return control == AutomatedControl::volume ? "volume" : "pan";
}

}  // namespace tallywick::sim
