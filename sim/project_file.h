#pragma once

// Project files of the simulated host: JSON, one project per file.
//
// {
//   "file": "/home/mix/demo.rpp",        what EnumProjects reports (optional)
//   "play_state": 0,                     GetPlayStateEx bits (optional)
//   "edit_cursor": 0.0, "markers": [0.0, 16.5, ...]      seconds (optional; sorted on load)
//   "length": 180.0                      seconds; the project end (optional)
//   "sample_rate": 48000, "use_sample_rate": false        PROJECT_SRATE, PROJECT_SRATE_USE
//                                        (absent: 44100 and false, the host's defaults)
//   "master": { track },                 (optional)
//   "tracks": [ { track }, ... ]
//   "groups": [ { "name": "Drums", "volume": ["Kick In", 1], "pan": [...], "mute": [...],
//                 "solo": [...] } ]      track groups: members per control, by name or index
// }
//
// A track (every member optional):
//   "name": "Kick In"                    absent or "" reads "Track N"
//   "volume_db": -3.5 | "volume": 0.67   D_VOL in dB or linear (not both)
//   "pan": -0.3, "mute": false, "solo": 0, "selected": false, "show_in_mixer": true,
//   "automation_mode": 0, "phase": false, "record_arm": false, "main_send": true,
//   "fx_enabled": true
//   "color": "#D04030"                   a custom colour; absent = none
//   "peak": [0.5, 0.4]                   fixed meter levels per channel (the default signal)
//   "signal": { "kind": "burst", "level": 0.8, "period": 0.5, "duty": 0.25, "offset": 0,
//               "balance": 0 }           what the meters show (sim/meter_signal.h): fixed,
//                                        silence, tone, swell, burst or mix
//   "sends": [ { "to": "Reverb" | 12, "volume_db": -12, "pan": 0, "mute": false } ]
//                                        destination by track name or 0-based index
//   "hardware_outputs": [ { "name": "Out 3 / Out 4", "volume_db": 0, "pan": 0, "mute": false } ]
//   "fx": [ fx, ... ]
//   "volume_envelope": [[0.0, -6.0], [9.6, -3.0]]   points [seconds, dB]
//   "pan_envelope": [[0.0, -0.2], [28.8, 0.4]]      points [seconds, pan -1 ... 1]
//
// An FX: "name" and optionally "enabled", "offline", "wet" (0..1), and either
//   "params": [ { "name": "Gain", "value": 0.5, "min": -24, "max": 24, "unit": "dB",
//                 "toggle": false } ]     a plug-in of your own with linear parameters, or
//   an installed plug-in (sim/fx_catalogue.h) found by "name" as TrackFX_AddByName finds it,
//   with "settings": { "Threshold": -20, "Ratio": 4 }   parameters by the number they show,
//   for ReaEQ "bands": [ { "type": 8, "enabled": true, "freq": 1000, "gain": 3, "bw": 1 } ]
//   (type = ReaEQ's band code 0..10; absent: its four default bands) and "naming":
//   "numbered" | "by_type", and for ReaComp "reduction_db": 6 (a pinned gain reduction).
// An FX container: "name" (the name the host lists, e.g. "Bus"), "fx": [ fx, ... ] (its items,
// containers too), and optionally "enabled", "offline", "wet".
//
// Members of the wrong type, unknown send destinations and unreadable files are errors;
// members this format does not know are ignored.

#include <memory>
#include <string>
#include <string_view>

#include "sim/session.h"

namespace tallywick::sim {

struct ProjectLoadResult {
  std::unique_ptr<Project> project;  // null on error
  std::string error;
};

ProjectLoadResult parse_project(std::string_view json_text);
ProjectLoadResult load_project_file(const std::string& path);

// A large session for stress tests and benchmarks: `track_count` visible tracks with varied
// names, colours, faders and pans, sends from every eighth track to the last two tracks and a
// hardware output on every tenth.
std::unique_ptr<Project> make_stress_project(int track_count = 200);

}  // namespace tallywick::sim
