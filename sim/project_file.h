#pragma once

// Project files of the simulated host: JSON, one project per file.
//
// {
//   "file": "/home/mix/demo.rpp",        what EnumProjects reports (optional)
//   "play_state": 0,                     GetPlayStateEx bits (optional)
//   "edit_cursor": 0.0, "markers": [0.0, 16.5, ...]      seconds (optional)
//   "sample_rate": 48000, "use_sample_rate": false        PROJECT_SRATE, PROJECT_SRATE_USE
//   "master": { track },                 (optional)
//   "tracks": [ { track }, ... ]
// }
//
// A track (every member optional):
//   "name": "Kick In"                    absent or "" reads "Track N"
//   "volume_db": -3.5 | "volume": 0.67   D_VOL in dB or linear (not both)
//   "pan": -0.3, "mute": false, "solo": 0, "selected": false, "show_in_mixer": true,
//   "automation_mode": 0, "phase": false, "record_arm": false, "main_send": true,
//   "fx_enabled": true
//   "color": "#D04030"                   a custom colour; absent = none
//   "peak": [0.5, 0.4]                   Track_GetPeakInfo per channel
//   "sends": [ { "to": "Reverb" | 12, "volume_db": -12, "pan": 0, "mute": false } ]
//                                        destination by track name or 0-based index
//   "hardware_outputs": [ { "name": "Out 3 / Out 4", "volume_db": 0, "pan": 0, "mute": false } ]
//   "fx": [ { "name": "JS: Volume", "enabled": true, "offline": false,
//             "params": [ { "name": "Gain", "value": 0.5, "min": -24, "max": 24,
//                           "unit": "dB", "toggle": false } ] } ]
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
