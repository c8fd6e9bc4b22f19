/*
 * Runs transport commands on a project and works out where playback is. No position is advanced
 * over time: play_position() derives it from play_origin, play_started_at and the caller's clock.
 * For that reason start(), pause() and move_edit_cursor() have to keep the origin and start time
 * in step with play_state. run_transport_command() chooses the transition from the present state,
 * and marker commands move the edit cursor with an undo point.
 */
#include "sim/transport.h"

#include <algorithm>
#include <string>

namespace tallywick::sim {
namespace {

// Markers closer than this to the play position count as "here", not before or after it.
constexpr double kMarkerTolerance = 1e-6;

bool stopped(const Project& project) { return project.play_state == 0; }
bool paused(const Project& project) { return (project.play_state & kPlayStatePaused) != 0; }
bool recording(const Project& project) {
  return (project.play_state & kPlayStateRecording) != 0;
}

void start(Project& project, int state, double from, double now) {
  project.play_state = state;
  project.play_origin = from;
  project.play_started_at = now;
}

void stop(Project& project) {
  project.play_state = 0;
  // The start time may stay stale, because it is not read while stopped or paused.
  project.play_origin = project.edit_cursor;
}

// Pausing freezes the position; resuming runs on from it.
void pause(Project& project, double now) {
  // Has to come before the state changes: once the paused bit is set, play_position() returns the
  // old origin.
  project.play_origin = play_position(project, now);
  // Keeping the recording bit lets resume() go back to recording instead of plain playback.
  project.play_state = (project.play_state & kPlayStateRecording) | kPlayStatePaused;
}

void resume(Project& project, double now) {
  const int state = recording(project) ? kPlayStatePlaying | kPlayStateRecording : kPlayStatePlaying;
  start(project, state, project.play_origin, now);
}

void move_edit_cursor(Project& project, double to, double now) {
  const double before = project.edit_cursor;
  // An unchanged cursor adds no undo point and does not disturb playback.
  if (to == before) return;
  project.edit_cursor = to;
  // Playback jumps with the cursor. Origin and start time change together, so the position at
  // `now` is exactly `to`.
  if (!stopped(project)) {
    project.play_origin = to;
    project.play_started_at = now;
  }
  Project* owner = &project;
  // Reverting restores the cursor alone; the playback position is left as it is.
  project.undo.record_change(
      "edit cursor", "edit cursor", [owner, before] { owner->edit_cursor = before; },
      kUndoMiscellaneous, [owner, before] { return owner->edit_cursor != before; });
  project.undo.add_point("Move edit cursor");
}

double previous_marker(const Project& project, double position) {
  double target = 0.0;
  for (double marker : project.markers) {
    // Looks at every marker, so their order does not matter. With markers at 2 and 5 and the
    // position at 5, the result is 2; with none before the position it is 0.
    if (marker < position - kMarkerTolerance) target = std::max(target, marker);
  }
  return target;
}

double next_marker(const Project& project, double position) {
  for (double marker : project.markers) {
    // Returns the first match, which is the nearest only if the markers are stored in ascending
    // order.
    if (marker > position + kMarkerTolerance) return marker;
  }
  // Past the last marker it goes to the project end, but never backwards from a position beyond
  // it.
  return std::max(project_end(project), position);
}

}  // namespace

double project_end(const Project& project) {
  double end = std::max(project.length, 0.0);
  for (double marker : project.markers) end = std::max(end, marker);
  return end;
}

double play_position(const Project& project, double now) {
  if (stopped(project)) return project.edit_cursor;
  if (paused(project)) return project.play_origin;
  // Origin 4, started at 10 and asked at 12.5 gives 6.5. A clock reading before the start counts
  // as no time elapsed.
  return project.play_origin + std::max(now - project.play_started_at, 0.0);
}

bool run_transport_command(Project& project, int command, double now) {
  switch (command) {
    case kCommandPlay:
      if (stopped(project)) start(project, kPlayStatePlaying, project.edit_cursor, now);
      else if (paused(project)) resume(project, now);
      return true;
    case kCommandPause:
      if (paused(project)) resume(project, now);
      else if (!stopped(project)) pause(project, now);
      return true;
    case kCommandPlayPause:
      if (stopped(project)) start(project, kPlayStatePlaying, project.edit_cursor, now);
      else if (paused(project)) resume(project, now);
      else pause(project, now);
      return true;
    case kCommandPlayStop:
      if (stopped(project)) start(project, kPlayStatePlaying, project.edit_cursor, now);
      else stop(project);
      return true;
    case kCommandStop:
      stop(project);
      return true;
    case kCommandRecord:
      // Recording, even when paused, is stopped. Otherwise it begins at the present position,
      // which is the edit cursor when stopped.
      if (recording(project)) stop(project);
      else start(project, kPlayStatePlaying | kPlayStateRecording, play_position(project, now), now);
      return true;
    case kCommandPreviousMarker:
      move_edit_cursor(project, previous_marker(project, play_position(project, now)), now);
      return true;
    case kCommandNextMarker:
      move_edit_cursor(project, next_marker(project, play_position(project, now)), now);
      return true;
    case kCommandUndo:
      project.undo.undo();
      return true;
    default:
      return false;
  }
}

}  // namespace tallywick::sim
