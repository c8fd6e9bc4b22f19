#pragma once

// The host's transport and undo commands, as Main_OnCommand runs them when no extension hook
// took the command:
//
//   1007  play             stopped: play from the edit cursor; paused: resume
//   1008  pause            playing: pause; paused: resume
//   40073 play/pause       stopped: play; playing or recording: pause; paused: resume
//   40044 play/stop        stopped: play; otherwise stop
//   1016  stop             stop (the play position returns to the edit cursor)
//   1013  record           not recording: record from the play position (state 5);
//                          recording: stop
//   40172 previous marker  edit cursor to the last marker before the play position, else the
//                          project start
//   40173 next marker      edit cursor to the first marker after the play position, else the
//                          project end (the later of `length` and the last marker)
//   40029 undo             restore the state before the newest undo point (sim/undo_history.h)
//
// A marker jump while playing or paused moves playback there too, and is an undo point.

#include "sim/session.h"

namespace tallywick::sim {

inline constexpr int kCommandPlay = 1007;
inline constexpr int kCommandPause = 1008;
inline constexpr int kCommandRecord = 1013;
inline constexpr int kCommandStop = 1016;
inline constexpr int kCommandUndo = 40029;
inline constexpr int kCommandPlayStop = 40044;
inline constexpr int kCommandPlayPause = 40073;
inline constexpr int kCommandPreviousMarker = 40172;
inline constexpr int kCommandNextMarker = 40173;

// Runs one of the commands above on `project` at host time `now`; false for other commands.
bool run_transport_command(Project& project, int command, double now);

// Where playback is at host time `now`: the edit cursor while stopped.
double play_position(const Project& project, double now);
// The project end: the later of its length and its last marker, never before 0.
double project_end(const Project& project);

}  // namespace tallywick::sim
