/*
 * Turns a finished report into two texts, the full one for the user and a short one for the log's
 * recent events. Both go through the report in the same order: refusal, early stop, probes,
 * scratch tab, user's projects. An empty string in the report means that its line is left out.
 */
#include "check/edit_check_report.h"

#include "base/release_version.h"

namespace tallywick {

std::string format_edit_check_report(const EditCheckReport& report,
                                     const std::string& reaper_version) {
  std::string text;
  const auto line = [&text](const std::string& content) { text.append(content).push_back('\n'); };
  line("TALLYWICK: check how this REAPER takes console edits");
  line("REAPER: " + (reaper_version.empty() ? std::string("(unknown)") : reaper_version));
#if defined(_WIN32)
  line("System: Windows");
#elif defined(__APPLE__)
  line("System: macOS");
#else
  line("System: Linux");
#endif
  line("TALLYWICK: " + std::string(kReleaseVersion));
  line("");
  // A refusal is printed as it stands, while the early stop below gets a full stop, so a refusal
  // text brings its own.
  if (!report.refusal.empty()) {
    line("The check did not run: " + report.refusal);
  }
  if (!report.stopped_early.empty()) {
    line("The check stopped early: " + report.stopped_early + ".");
  }
  for (const ProbeResult& probe : report.probes) {
    line(probe.name + ": " + probe_outcome_text(probe.outcome) + ": " + probe.detail);
  }
  if (!report.scratch_tab.empty()) line("Scratch project: " + report.scratch_tab);
  // Printed even after a refusal: the flag starts as true.
  line(report.user_projects_unchanged
           ? "Your projects: as they were."
           : "Your projects: NOT as they were (open tabs, current tab, undo history or unsaved "
             "state changed). Please report this.");
  return text;
}

std::vector<std::string> edit_check_summary(const EditCheckReport& report) {
  std::vector<std::string> lines;
  if (!report.refusal.empty()) lines.push_back("edit check refused: " + report.refusal);
  if (!report.stopped_early.empty()) {
    lines.push_back("edit check stopped early: " + report.stopped_early);
  }
  for (const ProbeResult& probe : report.probes) {
    // The detail is left to the user's text.
    lines.push_back("edit check: " + probe.name + ": " + probe_outcome_text(probe.outcome));
  }
  if (!report.scratch_tab.empty()) {
    lines.push_back(std::string("edit check: scratch project ") +
                    (report.scratch_closed ? "closed" : "left open"));
  }
  // Unlike the user's text, the log speaks of the projects only when they changed.
  if (!report.user_projects_unchanged) lines.emplace_back("edit check: your projects changed");
  return lines;
}

}  // namespace tallywick
