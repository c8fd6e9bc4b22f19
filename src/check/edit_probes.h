#pragma once

// The edit check's probes that need no playback: a console move and switch through the poller,
// what the host's own calls leave in the undo history, a renamed EQ, the edit path in use.

#include "check/edit_check_report.h"
#include "check/scratch_project.h"
#include "host/reaper_api.h"

namespace tallywick::check {

// The names of the probes `run_probes` adds, in the report's order.
inline constexpr const char* kEditProbeNames[] = {
    "console move",   "touch during a move", "mixer setters tell the surfaces",
    "console switch", "host's own points",   "console FX move",
    "renamed EQ"};

// Runs every probe above in the scratch tab, whose tracks are made, and adds their results.
void run_probes(const ReaperApi& host, ScratchProject& scratch, EditCheckReport& report);

// Which of the host's setters the console's fader and pan use, and what optional function the
// host lacks.
ProbeResult edit_path_probe(const ReaperApi& host);

}  // namespace tallywick::check
