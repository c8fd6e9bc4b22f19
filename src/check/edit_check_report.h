#pragma once

// The edit check's report: what it found, as the user reads it and as the log keeps it.

#include <string>
#include <vector>

#include "check/probe_result.h"

namespace tallywick {

struct EditCheckReport {
  // Not empty when the check did not start: why.
  std::string refusal;
  // Not empty when the check ended before its last probe: why.
  std::string stopped_early;
  std::vector<ProbeResult> probes;
  // What became of the scratch tab and of the user's projects.
  std::string scratch_tab;
  bool scratch_closed = false;
  bool user_projects_unchanged = true;
};

// The report as the user reads it: REAPER's version, the system and the extension's version at
// its head, then one line per probe and what became of the scratch tab. `reaper_version` may be
// empty (the host cannot say).
std::string format_edit_check_report(const EditCheckReport& report,
                                     const std::string& reaper_version);

// One line per probe for the log's recent events: "edit check: NAME: OUTCOME".
std::vector<std::string> edit_check_summary(const EditCheckReport& report);

}  // namespace tallywick
