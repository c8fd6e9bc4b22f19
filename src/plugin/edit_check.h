#pragma once

// The check of how the running host takes the console's edits. What the extension's edits rely
// on (which calls make undo points, when the host asks about touch, who tells the other control
// surfaces, what a renamed FX answers) is known partly from the host's documentation and public
// observations only; this check measures it in the host at hand, so that its first user learns
// it and can pass it on.
//
// It runs in a project tab of its own, opened for it and closed after it, and edits only there,
// through the extension's own paths: console moves and switches go through the poller exactly as
// a console's do (its gestures, its edit path, its hidden control surface), and what the host
// does is measured with the newest undo point's description and with the calls the hidden
// surface received. Each probe ends as expected, differs (with what was seen) or could not run
// (with why). The user's projects are left as they were, dirty flags included; when closing the
// tab could ask to save it, the tab stays open and the report says so.
//
// Main thread only: the action runs it from the host's command hook.

#include <string>
#include <vector>

#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"
#include "mixer/track_poller.h"

namespace tallywick {

enum class ProbeOutcome { as_expected, differs, could_not_run };

struct ProbeResult {
  std::string name;  // what was probed, e.g. "console move"
  ProbeOutcome outcome = ProbeOutcome::could_not_run;
  std::string detail;  // what was expected and seen, or why it could not run
};

struct EditCheckReport {
  // Not empty when the check did not start: why.
  std::string refusal;
  std::vector<ProbeResult> probes;
  // What became of the scratch tab and of the user's projects.
  std::string scratch_tab;
  bool scratch_closed = false;
  bool user_projects_unchanged = true;
};

struct EditCheckContext {
  const ReaperApi& host;
  TrackPoller& poller;
  const HiddenControlSurface& surface;  // registered with the host
  bool console_connected = false;
};

// Runs the check. Refuses (report.refusal) while a console is connected or has work queued,
// while the host plays or records, or when the host lacks what the scratch tab needs.
EditCheckReport run_edit_check(const EditCheckContext& context);

// The report as the user reads it: REAPER's version, the system and the extension's version at
// its head, then one line per probe and what became of the scratch tab. `reaper_version` may be
// empty (the host cannot say).
std::string format_edit_check_report(const EditCheckReport& report,
                                     const std::string& reaper_version);

// One line per probe for the log's recent events: "edit check: NAME: OUTCOME".
std::vector<std::string> edit_check_summary(const EditCheckReport& report);

const char* probe_outcome_text(ProbeOutcome outcome);

}  // namespace tallywick
