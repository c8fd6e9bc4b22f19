#include "plugin/edit_check.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "base/release_version.h"
#include "mixer/fx_plugin_name.h"
#include "mixer/host_edits.h"

namespace tallywick {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCommandNewProjectTab = 40859;
constexpr int kCommandCloseProjectTab = 40860;
constexpr int kCommandUndo = 40029;
constexpr int kPlayStateAny = kPlayStatePlaying | kPlayStatePaused | kPlayStateRecording;
// Undo_OnStateChangeEx2's `which`: track configuration.
constexpr int kUndoTrackConfiguration = 1;
// More open projects than this are not looked through.
constexpr int kMaxProjectTabs = 4096;
// More points than this after one probe's mark means the host did something unforeseen.
constexpr int kMaxPointsPerProbe = 20;
// The scratch project's history is undone back to its start; it never holds more than this.
constexpr int kMaxScratchPoints = 400;
// Console values a little apart, as a hand moves a fader.
constexpr std::chrono::milliseconds kValueSpacing{40};
constexpr const char* kRenamedEq = "TALLYWICK check EQ";

std::vector<ReaProject*> open_projects(const ReaperApi& host) {
  std::vector<ReaProject*> projects;
  for (int index = 0; index < kMaxProjectTabs; ++index) {
    ReaProject* const project = host.EnumProjects(index, nullptr, 0);
    if (project == nullptr) break;
    projects.push_back(project);
  }
  return projects;
}

bool contains(const std::vector<ReaProject*>& projects, const ReaProject* project) {
  for (const ReaProject* open : projects) {
    if (open == project) return true;
  }
  return false;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string points_text(const std::vector<std::string>& points) {
  if (points.empty()) return "no undo point";
  std::string text =
      std::to_string(points.size()) + (points.size() == 1 ? " undo point" : " undo points");
  text += " (";
  // Undone newest first; told oldest first.
  for (auto point = points.rbegin(); point != points.rend(); ++point) {
    if (point != points.rbegin()) text += ", ";
    text += quoted(*point);
  }
  return text + ")";
}

std::string decibels(double gain) {
  if (!(gain > 0.0)) return "-inf dB";
  char text[32] = {};
  std::snprintf(text, sizeof text, "%.1f dB", 20.0 * std::log10(gain));
  return text;
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

ProbeResult could_not_run(std::string name, std::string why) {
  return ProbeResult{std::move(name), ProbeOutcome::could_not_run, std::move(why)};
}

ProbeResult judged(std::string name, bool expected, std::string detail) {
  return ProbeResult{std::move(name), expected ? ProbeOutcome::as_expected : ProbeOutcome::differs,
                     std::move(detail)};
}

const char* path_text(EditPath path) {
  switch (path) {
    case EditPath::ui:
      return "mixer setters";
    case EditPath::surface:
      return "surface setters";
    case EditPath::raw:
      break;
  }
  return "stored values";
}

// The scratch tab and what the probes share in it.
class ScratchProject {
 public:
  ScratchProject(const ReaperApi& host, TrackPoller& poller, const HiddenControlSurface& surface,
                 ReaProject* project)
      : host_(host), poller_(poller), surface_(surface), project_(project) {}

  ReaProject* project() const { return project_; }
  bool current() const { return host_.EnumProjects(-1, nullptr, 0) == project_; }
  bool open() const { return contains(open_projects(host_), project_); }
  // The probe track is still one of the tab's (the user may have deleted it meanwhile).
  bool has_probe() const {
    if (probe_ == nullptr || !open()) return false;
    const int count = host_.CountTracks(project_);
    for (int index = 0; index < count; ++index) {
      if (host_.GetTrack(project_, index) == probe_) return true;
    }
    return false;
  }
  int play_state() const {
    return host_.GetPlayStateEx != nullptr ? host_.GetPlayStateEx(project_) : 0;
  }

  // The two tracks the probes use, first in the tab (a new tab may come from the user's
  // template, with tracks of its own): the one they edit and one whose changes carry the marks.
  bool make_tracks() {
    if (host_.InsertTrackInProject == nullptr) return false;
    const int before = host_.CountTracks(project_);
    host_.InsertTrackInProject(project_, 0, 0);
    host_.InsertTrackInProject(project_, 1, 0);
    if (host_.CountTracks(project_) != before + 2) return false;
    probe_ = host_.GetTrack(project_, 0);
    marker_ = host_.GetTrack(project_, 1);
    return probe_ != nullptr && marker_ != nullptr;
  }

  MediaTrack* probe() const { return probe_; }

  std::optional<std::string> newest() const {
    const char* const description = host_.Undo_CanUndo2(project_);
    if (description == nullptr) return std::nullopt;
    return std::string(description);
  }

  // A point of the check's own, with a change for it to hold (the host makes none for nothing):
  // the points a probe makes after it are counted by undoing back to it. Empty when the host
  // made no point.
  std::optional<std::string> mark() {
    ++marks_;
    const std::string text = "TALLYWICK edit check: mark " + std::to_string(marks_);
    // A level no earlier mark left, whatever was undone since.
    host_.SetMediaTrackInfo_Value(marker_, "D_VOL", 1.0 / (1.0 + marks_));
    host_.Undo_OnStateChangeEx2(project_, text.c_str(), kUndoTrackConfiguration, -1);
    if (newest() != text) return std::nullopt;
    return text;
  }

  // Undoes the points made since `mark`, newest first, and returns their descriptions;
  // `after_first` runs after the first undo (what the newest point's undo restored). Empty when
  // the mark was not reached.
  std::optional<std::vector<std::string>> undo_to(const std::string& mark,
                                                  const std::function<void()>& after_first = {}) {
    std::vector<std::string> undone;
    for (int step = 0; step <= kMaxPointsPerProbe; ++step) {
      if (!current()) return std::nullopt;
      const std::optional<std::string> description = newest();
      if (!description) return std::nullopt;
      if (*description == mark) return undone;
      undone.push_back(*description);
      host_.Main_OnCommand(kCommandUndo, 0);
      if (step == 0 && after_first) after_first();
    }
    return std::nullopt;
  }

  // Undoes the check's own mark when it is the newest point.
  bool undo_mark(const std::string& mark) {
    if (!current() || newest() != mark) return false;
    host_.Main_OnCommand(kCommandUndo, 0);
    return true;
  }

  // Every point of the scratch project undone, so that it is as new again where the host allows.
  void undo_all() {
    for (int step = 0; step < kMaxScratchPoints && current() && newest(); ++step) {
      host_.Main_OnCommand(kCommandUndo, 0);
    }
  }

  // One tick of the poller at `at`, as the host's timer runs it.
  void tick(Clock::time_point at) { poller_.poll_main_thread(at); }
  // Ends the console's open moves, as when the console leaves.
  void end_moves() { poller_.end_gestures(); }

  // A console control on the probe track (console index 0), applied by the next tick.
  bool queue(const char* control, std::int32_t value) {
    TrackPoller::PendingControl command;
    command.track_index = 0;
    command.control = control;
    command.value = value;
    return poller_.queue_control(command);
  }

  double info(const char* key) const { return host_.GetMediaTrackInfo_Value(probe_, key); }

  const HiddenControlSurface::Calls& calls() const { return surface_.calls(); }

 private:
  const ReaperApi& host_;
  TrackPoller& poller_;
  const HiddenControlSurface& surface_;
  ReaProject* project_;
  MediaTrack* probe_ = nullptr;
  MediaTrack* marker_ = nullptr;
  int marks_ = 0;
};

// What one console move showed: through the poller, values then its end.
struct MoveSeen {
  bool opened = false;
  std::optional<std::vector<std::string>> points;  // empty: could not count
  double before = 0.0;
  double moved = 0.0;
  double restored = 0.0;
  std::optional<bool> touched_during;  // empty: the host cannot be asked
  bool touched_after = false;
  std::uint64_t touch_questions = 0;  // the hidden surface, while the host was asked
  std::uint64_t heard = 0;            // SetSurfaceVolume/Pan on the hidden surface during the move
};

MoveSeen console_move(const ReaperApi& host, ScratchProject& scratch, bool pan,
                      const std::vector<std::int32_t>& values) {
  MoveSeen seen;
  const char* const control = pan ? "pan" : "gain";
  const char* const key = pan ? "D_PAN" : "D_VOL";
  const std::optional<std::string> mark = scratch.mark();
  if (!mark) return seen;
  seen.before = scratch.info(key);
  const std::uint64_t heard_before = pan ? scratch.calls().pan : scratch.calls().volume;
  Clock::time_point at = Clock::now();
  for (const std::int32_t value : values) {
    scratch.queue(control, value);
    scratch.tick(at);
    at += kValueSpacing;
  }
  seen.heard = (pan ? scratch.calls().pan : scratch.calls().volume) - heard_before;
  seen.moved = scratch.info(key);
  const int is_pan = pan ? 1 : 0;
  if (host.CSurf_GetTouchState != nullptr) {
    const std::uint64_t questions = scratch.calls().touch_questions;
    seen.touched_during = host.CSurf_GetTouchState(scratch.probe(), is_pan);
    seen.touch_questions = scratch.calls().touch_questions - questions;
  }
  seen.opened = !near(seen.moved, seen.before);
  // The move's end, as when the console leaves or a transport action needs it finished.
  scratch.end_moves();
  if (host.CSurf_GetTouchState != nullptr) {
    seen.touched_after = host.CSurf_GetTouchState(scratch.probe(), is_pan);
  }
  seen.restored = seen.moved;
  seen.points = scratch.undo_to(*mark, [&] { seen.restored = scratch.info(key); });
  return seen;
}

ProbeResult move_probe(const MoveSeen& seen) {
  const char* const name = "console move";
  if (!seen.points) {
    return could_not_run(name,
                         "the undo points it made could not be counted (the host made no "
                         "point for the check's own mark, or undo did not reach it)");
  }
  if (!seen.opened) return could_not_run(name, "the console's values did not reach the track");
  const std::size_t points = seen.points->size();
  const bool restored = near(seen.restored, seen.before);
  std::string detail = "expected one undo point that undo takes back; seen " +
                       points_text(*seen.points) + ", undo took the fader from " +
                       decibels(seen.moved) + " to " + decibels(seen.restored) +
                       " (before the move " + decibels(seen.before) + ")";
  if (points == 0) {
    detail +=
        ": the move has no point of its own, so an undo takes it away together with the "
        "user's previous action";
  } else if (points > 1) {
    detail += ": one move fills the undo history with several points";
  }
  return judged(name, points == 1 && restored, detail);
}

ProbeResult touch_probe(const MoveSeen& seen) {
  const char* const name = "touch during a move";
  if (!seen.touched_during) return could_not_run(name, "REAPER lacks CSurf_GetTouchState");
  if (!seen.opened) return could_not_run(name, "the console's values did not reach the track");
  const bool expected = *seen.touched_during && seen.touch_questions > 0 && !seen.touched_after;
  std::string detail = std::string(
                           "expected touched while the move is open and released after "
                           "its end; seen ") +
                       (*seen.touched_during ? "touched" : "not touched") + " during (" +
                       std::to_string(seen.touch_questions) +
                       " question(s) to the extension's surface), " +
                       (seen.touched_after ? "still touched" : "released") + " after";
  if (!expected) {
    detail += ": Touch automation would not hold while the console holds a fader";
  }
  return judged(name, expected, detail);
}

ProbeResult setters_tell_probe(const ReaperApi& host, const MoveSeen& volume, const MoveSeen& pan) {
  const char* const name = "mixer setters tell the surfaces";
  if (host.SetTrackUIVolume == nullptr || host.SetTrackUIPan == nullptr) {
    return could_not_run(name,
                         "REAPER lacks SetTrackUIVolume or SetTrackUIPan (the console's "
                         "moves take an older path)");
  }
  if (!volume.opened || !pan.opened) {
    return could_not_run(name, "the console's values did not reach the track");
  }
  const bool told = volume.heard > 0 || pan.heard > 0;
  std::string detail =
      "expected no word to the surfaces during SetTrackUIVolume/SetTrackUIPan "
      "(the extension tells them itself); seen " +
      std::to_string(volume.heard) + " SetSurfaceVolume and " + std::to_string(pan.heard) +
      " SetSurfacePan on the extension's surface";
  if (told) detail += ": REAPER tells the surfaces itself, so the extension's word is a repeat";
  return judged(name, !told, detail);
}

ProbeResult switch_probe(ScratchProject& scratch) {
  const char* const name = "console switch";
  const std::optional<std::string> first = scratch.mark();
  if (!first) return could_not_run(name, "the host made no point for the check's own mark");
  const Clock::time_point start = Clock::now();
  scratch.queue("mute", 1);
  scratch.tick(start);
  if (scratch.info("B_MUTE") == 0.0) {
    return could_not_run(name, "the console's mute did not reach the track");
  }
  // The same switch again on the muted track: nothing changes.
  const std::optional<std::string> second = scratch.mark();
  if (!second) return could_not_run(name, "the host made no point for the check's own mark");
  scratch.queue("mute", 1);
  scratch.tick(start + kValueSpacing);
  const auto again = scratch.undo_to(*second);
  if (!again || !scratch.undo_mark(*second)) {
    return could_not_run(name, "the undo points it made could not be counted");
  }
  double restored = 1.0;
  const auto switched = scratch.undo_to(*first, [&] { restored = scratch.info("B_MUTE"); });
  if (!switched) return could_not_run(name, "the undo points it made could not be counted");

  const bool expected = switched->size() == 1 && restored == 0.0 && again->empty();
  std::string detail =
      "expected one undo point for a mute that undo takes back, none for the "
      "same mute again; seen " +
      points_text(*switched) + " (undo left mute " + (restored == 0.0 ? "off" : "on") + "), then " +
      points_text(*again);
  if (!again->empty()) detail += ": a console that repeats a switch fills the undo history";
  if (restored != 0.0) detail += ": undo did not take the switch back";
  return judged(name, expected, detail);
}

// Points the host makes by itself, without the extension's own: at the end of an FX parameter
// edit and for an automation mode.
ProbeResult host_points_probe(const ReaperApi& host, ScratchProject& scratch, int fx) {
  const char* const name = "host's own points";
  if (host.TrackFX_EndParamEdit == nullptr || host.SetTrackAutomationMode == nullptr) {
    return could_not_run(name, "REAPER lacks TrackFX_EndParamEdit or SetTrackAutomationMode");
  }
  if (fx < 0) return could_not_run(name, "REAPER could not insert ReaEQ");
  const std::optional<std::string> first = scratch.mark();
  if (!first) return could_not_run(name, "the host made no point for the check's own mark");
  const double value = host.TrackFX_GetParamNormalized(scratch.probe(), fx, 0);
  host.TrackFX_SetParamNormalized(scratch.probe(), fx, 0, value < 0.5 ? 0.75 : 0.25);
  host.TrackFX_EndParamEdit(scratch.probe(), fx, 0);
  const auto fx_points = scratch.undo_to(*first);

  const std::optional<std::string> second = scratch.mark();
  if (!second || !fx_points) {
    return could_not_run(name, "the undo points it made could not be counted");
  }
  const int mode = static_cast<int>(scratch.info("I_AUTOMODE"));
  host.SetTrackAutomationMode(scratch.probe(),
                             mode == kAutomationTouch ? kAutomationRead : kAutomationTouch);
  const auto mode_points = scratch.undo_to(*second);
  host.SetTrackAutomationMode(scratch.probe(), mode);
  if (!mode_points) return could_not_run(name, "the undo points it made could not be counted");

  const bool expected = fx_points->empty() && mode_points->empty();
  std::string detail =
      "expected none (the extension makes each edit's point itself, after the host's call); "
      "seen " +
      points_text(*fx_points) + " after TrackFX_EndParamEdit, " + points_text(*mode_points) +
      " after SetTrackAutomationMode";
  if (!expected) detail += ": harmless, the extension's own point then finds nothing left to hold";
  return judged(name, expected, detail);
}

ProbeResult renamed_eq_probe(const ReaperApi& host, ScratchProject& scratch, int fx) {
  const char* const name = "renamed EQ";
  if (fx < 0) return could_not_run(name, "REAPER could not insert ReaEQ");
  if (host.TrackFX_GetNamedConfigParm == nullptr) {
    return could_not_run(name, "REAPER lacks TrackFX_GetNamedConfigParm");
  }
  if (!host.TrackFX_SetNamedConfigParm(scratch.probe(), fx, "renamed_name", kRenamedEq)) {
    return could_not_run(name, "REAPER did not rename the EQ (\"renamed_name\")");
  }
  const std::string plugin = fx_plugin_name(host, scratch.probe(), fx);
  char listed[256] = {};
  const bool has_listed = host.TrackFX_GetFXName(scratch.probe(), fx, listed, sizeof listed - 1);
  const std::string listed_name = has_listed ? std::string(listed) : std::string();
  const bool recognised = is_reaeq_name(plugin);
  const bool expected = recognised && listed_name == kRenamedEq;
  std::string detail = std::string("expected \"fx_name\" to name ReaEQ and the list to show ") +
                       quoted(kRenamedEq) + "; seen \"fx_name\" " + quoted(plugin) + ", listed " +
                       quoted(listed_name);
  if (!recognised) detail += ": the console would not find a renamed EQ's bands";
  return judged(name, expected, detail);
}

ProbeResult edit_path_probe(const ReaperApi& host) {
  const char* const name = "edit path";
  const EditPath volume = volume_edit_path(host);
  const EditPath pan = pan_edit_path(host);
  const std::vector<std::string> missing = host.missing_optional();
  std::string detail = std::string(
                           "expected the mixer setters and no optional function "
                           "missing; seen fader ") +
                       path_text(volume) + ", pan " + path_text(pan) + ", missing: ";
  if (missing.empty()) {
    detail += "none";
  } else {
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) detail += ", ";
      detail += missing[i];
    }
  }
  return judged(name, volume == EditPath::ui && pan == EditPath::ui && missing.empty(), detail);
}

std::string refusal(const EditCheckContext& context) {
  const ReaperApi& host = context.host;
  if (context.console_connected || context.poller.has_queued_commands() ||
      context.poller.has_open_gestures()) {
    return "a console is connected: the check would edit beside it. Disconnect the console, then "
           "run the check again.";
  }
  if (!host.valid()) {
    return "REAPER lacks functions the extension needs: " + [&] {
      std::string names;
      for (const std::string& missing : host.missing_required()) {
        names += (names.empty() ? "" : ", ") + missing;
      }
      return names;
    }();
  }
  if (host.GetPlayStateEx == nullptr)
    return "REAPER cannot tell whether it records (GetPlayStateEx)";
  const int play_state = host.GetPlayStateEx(nullptr);
  if ((play_state & kPlayStateRecording) != 0) {
    return "REAPER is recording. Stop, then run the check again.";
  }
  if ((play_state & kPlayStateAny) != 0) {
    return "REAPER is playing: switching to the check's tab would stop it. Stop, then run the "
           "check again.";
  }
  if (host.SelectProjectInstance == nullptr || host.Undo_CanUndo2 == nullptr ||
      host.Undo_OnStateChangeEx2 == nullptr) {
    return "REAPER lacks SelectProjectInstance, Undo_CanUndo2 or Undo_OnStateChangeEx2, which "
           "the check needs to return to your project and to count undo points";
  }
  return {};
}

// What the check remembers of the user's projects, to leave them as they were and to tell.
struct UserProjects {
  std::vector<ReaProject*> open;
  ReaProject* current = nullptr;
  std::vector<int> dirty;  // per open project; empty when the host cannot tell
  std::vector<std::string> newest_points;

  static UserProjects of(const ReaperApi& host) {
    UserProjects projects;
    projects.open = open_projects(host);
    projects.current = host.EnumProjects(-1, nullptr, 0);
    for (ReaProject* const project : projects.open) {
      if (host.IsProjectDirty != nullptr) projects.dirty.push_back(host.IsProjectDirty(project));
      const char* const newest = host.Undo_CanUndo2(project);
      projects.newest_points.emplace_back(newest != nullptr ? newest : "");
    }
    return projects;
  }

  // The same without `project` (when it is open).
  UserProjects without(const ReaProject* project) const {
    UserProjects rest = *this;
    for (std::size_t i = 0; i < rest.open.size(); ++i) {
      if (rest.open[i] != project) continue;
      const auto at = static_cast<std::ptrdiff_t>(i);
      rest.open.erase(rest.open.begin() + at);
      if (i < rest.dirty.size()) rest.dirty.erase(rest.dirty.begin() + at);
      rest.newest_points.erase(rest.newest_points.begin() + at);
      break;
    }
    return rest;
  }

  bool operator==(const UserProjects&) const = default;
};

void run_probes(const ReaperApi& host, ScratchProject& scratch, EditCheckReport& report) {
  // The poller's first tick in the scratch tab: it follows the project switch there.
  scratch.tick(Clock::now());
  const MoveSeen volume = console_move(host, scratch, false, {200, 210, 220});
  const MoveSeen pan = console_move(host, scratch, true, {-50, -40, -30});
  report.probes.push_back(move_probe(volume));
  report.probes.push_back(touch_probe(volume));
  report.probes.push_back(setters_tell_probe(host, volume, pan));
  report.probes.push_back(switch_probe(scratch));
  const int fx = host.TrackFX_AddByName(scratch.probe(), "ReaEQ", false, -1);
  report.probes.push_back(host_points_probe(host, scratch, fx));
  report.probes.push_back(renamed_eq_probe(host, scratch, fx));
}

// The playback probe.
constexpr const char* kPlaybackProbe = "touch questions during playback";
constexpr const char* kDialogTitle = "TALLYWICK edit check";
constexpr const char* kPlaybackQuestion =
    "The edit check opens a project tab of its own and edits only there.\n\n"
    "One of its probes needs playback: the check's tab will play for about a second. The tab is "
    "empty, so it is silent, but a click track may sound if the metronome is on.\n\n"
    "Let the check play its tab? (No: that probe is skipped, the others run.)";
constexpr int kMessageBoxYesNo = 4;
constexpr int kAnswerYes = 6;
constexpr int kCommandPlay = 1007;
constexpr int kCommandStop = 1016;
// Host cycles (one timer tick each, about 30 a second) of each stage while the tab plays: before
// any edit; a move's values, one per cycle; the move held without new values.
constexpr int kQuietCycles = 5;
constexpr int kMoveCycles = 3;
constexpr int kHoldCycles = 7;
// The fader move through the mixer setters (linear) and the console's (half steps).
constexpr std::array<double, kMoveCycles> kSetterValues{0.5, 0.45, 0.4};
constexpr std::array<std::int32_t, kMoveCycles> kConsoleValues{200, 210, 220};

// What the hidden surface was asked while the scratch tab played.
struct PlaybackSeen {
  int quiet_cycles = 0;  // before any edit
  std::uint64_t quiet_questions = 0;
  int setter_cycles = 0;  // from the first mixer-setter value to the move's end
  std::uint64_t setter_questions = 0;
  int console_cycles = 0;  // from the console's first value to its move's end
  std::uint64_t console_questions = 0;
  std::uint64_t console_touched = 0;  // of those, answered touched
};

std::string questions_text(std::uint64_t questions, int cycles) {
  return std::to_string(questions) + (questions == 1 ? " question" : " questions") + " in " +
         std::to_string(cycles) + " host cycles";
}

ProbeResult playback_probe(const PlaybackSeen& seen) {
  if (seen.quiet_questions > 0) {
    return could_not_run(
        kPlaybackProbe,
        "REAPER already asked the surfaces about touch before any edit (" +
            questions_text(seen.quiet_questions, seen.quiet_cycles) +
            " of playback; a control surface may have moved a fader during playback earlier in "
            "this session), so what the mixer setters start cannot be told. Run the check again "
            "right after starting REAPER");
  }
  const bool expected = seen.setter_questions == 0;
  std::string detail =
      "expected no touch question to the surfaces after a fader move made only through the "
      "mixer setters (SetTrackUIVolume) while playing; seen none before it, " +
      questions_text(seen.setter_questions, seen.setter_cycles) + " after it";
  detail += expected
                ? ": the mixer setters alone do not start REAPER's questions, so Touch automation "
                  "hears of a console's hold only once a surface's edit started them"
                : ": the mixer setters alone start REAPER's questions, so Touch automation hears "
                  "of a console's hold through them";
  detail += "; the console's own move then: " +
            questions_text(seen.console_questions, seen.console_cycles) + ", " +
            std::to_string(seen.console_touched) + " answered touched" +
            (seen.console_touched > 0
                 ? " (Touch automation held its fader)"
                 : " (Touch automation did not hold its fader: it writes only where values "
                   "arrive and falls back to the envelope in between)");
  return judged(kPlaybackProbe, expected, detail);
}

// Why the playback probe cannot run on this host; empty when it can.
std::string playback_unavailable(const ReaperApi& host) {
  if (volume_edit_path(host) != EditPath::ui) {
    return "REAPER lacks SetTrackUIVolume, the mixer setter whose edits it measures";
  }
  return {};
}

}  // namespace

const char* probe_outcome_text(ProbeOutcome outcome) {
  switch (outcome) {
    case ProbeOutcome::as_expected:
      return "as expected";
    case ProbeOutcome::differs:
      return "differs";
    case ProbeOutcome::could_not_run:
      break;
  }
  return "could not run";
}

struct EditCheck::Run {
  enum class Stage { setup, quiet, setter_move, console_move, done };

  explicit Run(const EditCheckContext& context)
      : host(context.host),
        poller(context.poller),
        surface(context.surface),
        console_connected(context.console_connected),
        ask(context.ask) {}

  void start();
  void tick(bool connected);
  void stop(const std::string& why);

  ReaperApi host;
  TrackPoller& poller;
  HiddenControlSurface& surface;
  bool console_connected;
  ShowMessageBoxFn ask;

  EditCheckReport report;
  Stage stage = Stage::setup;
  UserProjects before;
  // The user's tab made current at the end: the one current at the start, or the one the user
  // made current during the check.
  ReaProject* return_to = nullptr;
  bool user_switched = false;
  std::optional<ScratchProject> scratch;

  // The playback probe.
  bool playing = false;  // the check started playback and has not stopped it yet
  int original_mode = 0;
  int cycle = 0;  // host cycles since the stage began
  std::uint64_t questions_at = 0;
  std::uint64_t touched_at = 0;
  double setter_last = 0.0;
  PlaybackSeen seen;

 private:
  bool open_scratch();
  bool start_playback(std::string& why);
  void set_mode(int mode);
  std::string interruption(bool connected) const;
  void begin(Stage next);
  void step();
  void end_playback();
  void finish();
};

void EditCheck::Run::start() {
  if (stage != Stage::setup) return;
  stage = Stage::done;
  report.refusal = refusal(EditCheckContext{host, poller, surface, console_connected, ask});
  if (!report.refusal.empty()) return;

  // Asked before anything is opened or played.
  std::string why_not_played = playback_unavailable(host);
  if (why_not_played.empty()) {
    if (ask == nullptr) {
      why_not_played = "REAPER offers no message box (MB) to ask before playing, so nothing played";
    } else if (ask(kPlaybackQuestion, kDialogTitle, kMessageBoxYesNo) != kAnswerYes) {
      why_not_played = "you did not agree to let its tab play, so nothing played";
    }
    // The host may have run on while the question was open.
    report.refusal = refusal(EditCheckContext{host, poller, surface, console_connected, ask});
    if (!report.refusal.empty()) return;
  }

  if (!open_scratch()) return;
  if (scratch->make_tracks()) {
    run_probes(host, *scratch, report);
  } else {
    for (const char* name :
         {"console move", "touch during a move", "mixer setters tell the surfaces",
          "console switch", "host's own points", "renamed EQ"}) {
      report.probes.push_back(could_not_run(
          name, "REAPER lacks InsertTrackInProject or inserted no track in the check's tab"));
    }
    if (why_not_played.empty()) why_not_played = "the check's tab has no track to play";
  }
  report.probes.push_back(edit_path_probe(host));

  if (why_not_played.empty() && start_playback(why_not_played)) return;
  report.probes.push_back(could_not_run(kPlaybackProbe, why_not_played));
  finish();
}

bool EditCheck::Run::open_scratch() {
  before = UserProjects::of(host);
  return_to = before.current;
  host.Main_OnCommand(kCommandNewProjectTab, 0);
  ReaProject* const scratch_project = host.EnumProjects(-1, nullptr, 0);
  const std::vector<ReaProject*> with_scratch = open_projects(host);
  if (scratch_project == nullptr || contains(before.open, scratch_project) ||
      with_scratch.size() != before.open.size() + 1) {
    // Whatever the host did, the user's tab is made current again.
    if (host.EnumProjects(-1, nullptr, 0) != before.current) {
      host.SelectProjectInstance(before.current);
    }
    report.refusal = "REAPER did not open a new project tab for the check (command 40859)";
    report.user_projects_unchanged = UserProjects::of(host) == before;
    return false;
  }
  scratch.emplace(host, poller, surface, scratch_project);
  return true;
}

void EditCheck::Run::set_mode(int mode) {
  if (host.SetTrackAutomationMode != nullptr) {
    host.SetTrackAutomationMode(scratch->probe(), mode);
  } else {
    host.SetMediaTrackInfo_Value(scratch->probe(), "I_AUTOMODE", mode);
  }
}

// The probe track in Touch mode, then playback; the stages follow on the timer's ticks.
bool EditCheck::Run::start_playback(std::string& why) {
  if (!scratch->current()) {
    why = "the check's tab was no longer current";
    return false;
  }
  original_mode = static_cast<int>(scratch->info("I_AUTOMODE"));
  set_mode(kAutomationTouch);
  playing = true;
  host.Main_OnCommand(kCommandPlay, 0);
  if ((scratch->play_state() & kPlayStatePlaying) == 0) {
    end_playback();
    why = "REAPER did not start playback in the check's tab";
    return false;
  }
  stage = Stage::quiet;
  cycle = 0;
  questions_at = surface.calls().touch_questions;
  return true;
}

std::string EditCheck::Run::interruption(bool connected) const {
  if (connected || poller.has_queued_commands()) return "a console connected";
  if (!scratch->open()) return "its project tab was closed";
  if (!scratch->current()) return "another project tab was made current";
  const int state = scratch->play_state();
  if ((state & kPlayStateRecording) != 0) return "recording started";
  if ((state & kPlayStatePlaying) == 0 || (state & kPlayStatePaused) != 0) {
    return "its playback was stopped or paused";
  }
  if (!scratch->has_probe()) return "its track was deleted";
  return {};
}

void EditCheck::Run::tick(bool connected) {
  if (stage == Stage::done || stage == Stage::setup) return;
  const std::string why = interruption(connected);
  if (!why.empty()) {
    stop(why);
    return;
  }
  ++cycle;
  step();
}

void EditCheck::Run::begin(Stage next) {
  stage = next;
  cycle = 0;
  questions_at = surface.calls().touch_questions;
  touched_at = surface.calls().touched_answers;
  step();
}

// What the stage does at this cycle. Each tick comes after one run of the host's main loop, where
// the host asks its surfaces about touch if it does.
void EditCheck::Run::step() {
  const HiddenControlSurface::Calls& calls = surface.calls();
  const auto index = static_cast<std::size_t>(cycle);
  switch (stage) {
    case Stage::quiet:
      if (cycle < kQuietCycles) return;
      seen.quiet_cycles = cycle;
      seen.quiet_questions = calls.touch_questions - questions_at;
      begin(Stage::setter_move);
      return;
    case Stage::setter_move:
      // The extension's own mixer-setter edit, without the console's gesture around it: what
      // the host does after the mixer setters alone.
      if (cycle < kMoveCycles) {
        setter_last = kSetterValues[index];
        move_volume(host, scratch->probe(), EditPath::ui, setter_last, surface.instance());
        return;
      }
      if (cycle < kMoveCycles + kHoldCycles) return;
      seen.setter_cycles = cycle;
      seen.setter_questions = calls.touch_questions - questions_at;
      finish_volume(host, scratch->project(), scratch->probe(), EditPath::ui, setter_last,
                    surface.instance());
      begin(Stage::console_move);
      return;
    case Stage::console_move:
      // The console's move through the poller, as a connected console's values arrive, held
      // open while the poller ticks on.
      if (cycle < kMoveCycles) scratch->queue("gain", kConsoleValues[index]);
      scratch->tick(Clock::now());
      if (cycle < kMoveCycles + kHoldCycles) return;
      seen.console_cycles = cycle;
      seen.console_questions = calls.touch_questions - questions_at;
      seen.console_touched = calls.touched_answers - touched_at;
      end_playback();
      report.probes.push_back(playback_probe(seen));
      finish();
      return;
    case Stage::setup:
    case Stage::done:
      return;
  }
}

// The console's move ended, playback stopped and the probe track's mode restored, in the
// scratch tab only and only while it is open and current.
void EditCheck::Run::end_playback() {
  if (!playing) return;
  playing = false;
  poller.end_gestures();
  if (!scratch->open() || !scratch->current()) return;
  if (scratch->play_state() != 0) host.Main_OnCommand(kCommandStop, 0);
  if (scratch->has_probe()) set_mode(original_mode);
}

void EditCheck::Run::stop(const std::string& why) {
  if (stage == Stage::done || stage == Stage::setup) return;
  report.stopped_early = why;
  poller.end_gestures();
  if (scratch->open() && !scratch->current()) {
    // The user made another tab current: the check's tab is tidied and closed as at its end,
    // then the user's choice is made current again.
    ReaProject* const chosen = host.EnumProjects(-1, nullptr, 0);
    if (contains(before.open, chosen)) return_to = chosen;
    user_switched = true;
    host.SelectProjectInstance(scratch->project());
  }
  end_playback();
  report.probes.push_back(
      could_not_run(kPlaybackProbe, "the check stopped before it ended: " + why));
  finish();
}

// Leaving: whatever a surface setter held is committed, the console's moves ended, the scratch
// project's history undone to its start and its tab closed when that asks nothing; the user's
// tab is current again and the poller follows it.
void EditCheck::Run::finish() {
  stage = Stage::done;
  ScratchProject& tab = *scratch;
  const bool closed_by_user = !tab.open();
  if (tab.current()) {
    poller.end_gestures();
    if (host.CSurf_FlushUndo != nullptr) host.CSurf_FlushUndo(true);
    tab.undo_all();
  }
  const bool closable =
      tab.current() && host.IsProjectDirty != nullptr && host.IsProjectDirty(tab.project()) == 0;
  if (closable) host.Main_OnCommand(kCommandCloseProjectTab, 0);
  const bool closed = !tab.open();
  if (host.EnumProjects(-1, nullptr, 0) != return_to && contains(open_projects(host), return_to)) {
    host.SelectProjectInstance(return_to);
  }
  // The poller follows the user's project again.
  poller.poll_main_thread(Clock::now());

  report.scratch_closed = closed;
  if (closed_by_user) {
    report.scratch_tab = "closed during the check, not by it";
  } else if (closed) {
    report.scratch_tab = "closed without saving";
  } else {
    const int position = [&] {
      const std::vector<ReaProject*> open = open_projects(host);
      for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i] == tab.project()) return static_cast<int>(i) + 1;
      }
      return 0;
    }();
    report.scratch_tab =
        "left open as project tab " + std::to_string(position) +
        ", the check's own unsaved project: REAPER would ask to save it on closing (" +
        (host.IsProjectDirty == nullptr ? std::string("it cannot say whether it needs saving")
                                        : std::string("it still counts as changed after undo")) +
        "). Close that tab and answer No.";
  }
  // The scratch tab is not the user's: compared without it. Tabs the user opened meanwhile are
  // left out too, and the tab the user made current is the one expected current.
  UserProjects after = UserProjects::of(host).without(tab.project());
  UserProjects expected = before;
  if (user_switched) {
    const std::vector<ReaProject*> open = after.open;
    for (ReaProject* const project : open) {
      if (!contains(before.open, project)) after = after.without(project);
    }
    expected.current = return_to;
  }
  report.user_projects_unchanged = after == expected;
  // Nothing touches the scratch tab after this.
  scratch.reset();
}

EditCheck::EditCheck(const EditCheckContext& context) : run_(std::make_unique<Run>(context)) {}
EditCheck::~EditCheck() = default;

void EditCheck::start() { run_->start(); }
void EditCheck::tick(bool console_connected) { run_->tick(console_connected); }
void EditCheck::stop(const std::string& why) { run_->stop(why); }
bool EditCheck::finished() const { return run_->stage == Run::Stage::done; }
const EditCheckReport& EditCheck::report() const { return run_->report; }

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
    lines.push_back("edit check: " + probe.name + ": " + probe_outcome_text(probe.outcome));
  }
  if (!report.scratch_tab.empty()) {
    lines.push_back(std::string("edit check: scratch project ") +
                    (report.scratch_closed ? "closed" : "left open"));
  }
  if (!report.user_projects_unchanged) lines.emplace_back("edit check: your projects changed");
  return lines;
}

}  // namespace tallywick
