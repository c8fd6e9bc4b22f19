// The running host's commands about what edits left behind: undo, the undo history, a track's
// automation and the track groups.

#include <array>
#include <string>

#include "sim/automation.h"
#include "sim/console_text.h"
#include "sim/host_console.h"
#include "sim/track_groups.h"
#include "sim/transport.h"

namespace tallywick::sim {
namespace {

// A name's index is its mode number: parse_mode returns the index and mode_text looks the name up
// by it, so "trim" is 0 and "preview" is 5. Reordering the names would change which mode a typed
// word sets.
constexpr std::array<const char*, 6> kModeNames = {"trim",  "read",  "touch",
                                                   "write", "latch", "preview"};

// A number outside the table is printed bare instead of being used as an index: 4 gives "latch
// (4)", 7 gives "7".
std::string mode_text(int mode) {
  if (mode < 0 || mode >= static_cast<int>(kModeNames.size())) return std::to_string(mode);
  return std::string(kModeNames[static_cast<std::size_t>(mode)]) + " (" + std::to_string(mode) +
         ")";
}

// Names must match exactly, in lower case; anything else is tried as a number within the mode
// range. "touch" and "2" both give 2, while "6" gives nullopt, which callers answer with their
// usage line.
std::optional<int> parse_mode(const std::string& word) {
  for (std::size_t i = 0; i < kModeNames.size(); ++i) {
    if (word == kModeNames[i]) return static_cast<int>(i);
  }
  const auto number = parse_int(word);
  if (number && *number >= kAutomationTrim && *number <= kAutomationLatchPreview) return number;
  return std::nullopt;
}

std::string covered(const std::vector<UndoHistory::Change>& changes) {
  std::string text;
  for (const UndoHistory::Change& change : changes) {
    text += text.empty() ? change.label : ", " + change.label;
  }
  return text.empty() ? "nothing" : text;
}

// The same point values read as decibels or as a pan position, depending on `control`. The count
// covers the whole envelope but at most eight points are written out: with ten, the text starts
// "10 points:", lists eight and ends in ", ...".
std::string envelope_text(const Envelope& envelope, AutomatedControl control) {
  if (envelope.empty()) return "none";
  constexpr std::size_t kShown = 8;
  std::string text = std::to_string(envelope.points().size()) + " points:";
  for (std::size_t i = 0; i < envelope.points().size() && i < kShown; ++i) {
    const EnvelopePoint& point = envelope.points()[i];
    text +=
        " " + seconds_text(point.time) + " " +
        (control == AutomatedControl::volume ? format_db(point.value) : format_pan(point.value)) +
        (i + 1 < envelope.points().size() ? "," : "");
  }
  if (envelope.points().size() > kShown) text += " ...";
  return text;
}

}  // namespace

void HostConsole::undo() {
  UndoHistory& history = host_.project().undo;
  // Copied before the command runs, because the undo takes this point off the history. `history`
  // is a reference, so the size printed at the end already counts the points that remain.
  const std::string newest = history.newest_description();
  const bool had_point = history.size() != 0;
  host_.run_command(kCommandUndo);
  if (!had_point) {
    out_ << "nothing to undo\n";
    return;
  }
  out_ << "undone: " << newest << " (" << history.size() << " undo points left)\n";
}

void HostConsole::history() {
  const UndoHistory& history = host_.project().undo;
  if (history.size() == 0) out_ << "no undo points\n";
  for (std::size_t i = 0; i < history.points().size(); ++i) {
    const UndoHistory::Point& point = history.points()[i];
    out_ << pad("  " + std::to_string(i + 1), 6) << point.description << ": "
         << covered(point.changes) << "\n";
  }
  // Checked apart from the points, so a history without points can print both "no undo points" and
  // this line.
  if (!history.open_changes().empty()) {
    out_ << "  not in a point yet (undone with the newest point): "
         << covered(history.open_changes()) << "\n";
  }
}

void HostConsole::automation(const std::vector<std::string>& words) {
  // words[0] is the command itself: two words only show the track, three also set its mode. An
  // unknown track ends in the same usage line as a bad mode.
  Track* track = words.size() == 2 || words.size() == 3 ? find_track(words[1]) : nullptr;
  const auto mode = track != nullptr && words.size() == 3 ? parse_mode(words[2]) : std::nullopt;
  if (track == nullptr || (words.size() == 3 && !mode)) {
    err_ << "usage: automation TRACK [trim|read|touch|write|latch|preview|0-5]\n";
    return;
  }
  // Set only after every word has been accepted, and before anything is read for printing, so the
  // report below describes the new mode.
  if (mode) track->automation_mode = *mode;
  const int override_mode = host_.automation_override();
  const int governing = governing_mode(*track, override_mode);
  // Passing -1 instead of the host's override gives the track's own mode; what the override makes
  // of it follows separately.
  out_ << track->display_name() << ": mode " << mode_text(governing_mode(*track, -1));
  if (override_mode != kNoAutomationOverride) {
    // Bypass has no entry in the mode names, so it is worded here rather than through mode_text.
    out_ << (bypassed(override_mode) ? ", overridden: bypass"
                                     : ", overridden: " + mode_text(governing));
  }
  out_ << "\n";
  for (AutomatedControl control : {AutomatedControl::volume, AutomatedControl::pan}) {
    const AutomationLane& lane = automation_lane(*track, control);
    const double shown = shown_control(*track, control);
    out_ << "  " << pad(control_label(control), 7)
         << (control == AutomatedControl::volume ? format_db(shown) : format_pan(shown))
         << (lane.writing   ? " (writing)"
             : lane.engaged ? " (from the envelope)"
                            : "")
         << "; envelope " << envelope_text(lane.envelope, control) << "\n";
  }
  const auto memberships = group_memberships(host_.project(), *track);
  out_ << "  groups ";
  if (memberships.empty()) out_ << "none";
  for (std::size_t i = 0; i < memberships.size(); ++i) {
    out_ << (i == 0 ? "" : "; ") << memberships[i];
  }
  out_ << "\n";
}

void HostConsole::override_mode(const std::vector<std::string>& words) {
  if (words.size() == 2) {
    if (words[1] == "none") {
      host_.set_automation_override(kNoAutomationOverride);
    } else if (words[1] == "bypass") {
      // "none" and "bypass" are matched before parse_mode, which knows neither word. Preview is
      // valid for a track but refused as an override, so both "preview" and "5" end in the usage
      // line.
      host_.set_automation_override(kAutomationOverrideBypass);
    } else if (const auto mode = parse_mode(words[1]); mode && *mode != kAutomationLatchPreview) {
      host_.set_automation_override(*mode);
    } else {
      err_ << "usage: override [trim|read|touch|write|latch|bypass|none]\n";
      return;
    }
  } else if (words.size() != 1) {
    err_ << "usage: override [trim|read|touch|write|latch|bypass|none]\n";
    return;
  }
  // Read back from the host, so a plain "override" and one that has just set a mode share this
  // report.
  const int mode = host_.automation_override();
  out_ << "automation override: "
       << (mode == kNoAutomationOverride ? "none"
           : bypassed(mode)              ? "bypass"
                                         : mode_text(mode))
       << "\n";
}

void HostConsole::groups() {
  const Project& project = host_.project();
  if (project.groups.empty()) out_ << "no track groups\n";
  for (const TrackGroup& group : project.groups) {
    out_ << group.name << "\n";
    // Pointers to the group's own lists, so no member list is copied; the order here is the order
    // printed.
    const std::pair<const char*, const std::vector<Track*>*> lists[] = {{"volume", &group.volume},
                                                                        {"pan", &group.pan},
                                                                        {"mute", &group.mute},
                                                                        {"solo", &group.solo}};
    for (const auto& [name, members] : lists) {
      // Kinds without members are skipped, so a group with four empty lists prints just its name.
      if (members->empty()) continue;
      out_ << "  " << pad(name, 8);
      for (std::size_t i = 0; i < members->size(); ++i) {
        out_ << (i == 0 ? "" : ", ") << (*members)[i]->display_name();
      }
      out_ << "\n";
    }
  }
}

}  // namespace tallywick::sim
