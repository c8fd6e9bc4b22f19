#include "check/edit_check.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "check/edit_probes.h"
#include "check/playback_stage.h"
#include "check/scratch_project.h"
#include "check/user_projects.h"

namespace tallywick {
namespace {

using check::Clock;
using check::contains;
using check::could_not_run;
using check::kCommandCloseProjectTab;
using check::kCommandNewProjectTab;
using check::open_projects;
using check::ScratchProject;
using check::UserProjects;

constexpr int kPlayStateAny = kPlayStatePlaying | kPlayStatePaused | kPlayStateRecording;
constexpr const char* kDialogTitle = "TALLYWICK edit check";
constexpr const char* kPlaybackQuestion =
    "The edit check opens a project tab of its own and edits only there.\n\n"
    "Three of its probes need playback: the check's tab will play for about two seconds, "
    "stopping and starting again once. The tab is empty, so it is silent, but a click track may "
    "sound if the metronome is on.\n\n"
    "Let the check play its tab? (No: those probes are skipped, the others run.)";
constexpr int kMessageBoxYesNo = 4;
constexpr int kAnswerYes = 6;

std::string refusal(const EditCheckContext& context) {
  const ReaperApi& host = context.host;
  const bool connected = context.console_connected && context.console_connected();
  if (connected || context.poller.has_queued_commands() || context.poller.has_open_gestures()) {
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
  // Every open tab's: a tab playing in the background plays on beside the check's.
  const int play_state = host.GetAllProjectPlayStates != nullptr
                             ? host.GetAllProjectPlayStates(nullptr)
                             : host.GetPlayStateEx(nullptr);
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

// Deletes a file the check saved its tab to, with the backup the host may keep beside it; false
// when it is still there.
bool remove_own_file(const std::string& file) {
  if (file.empty()) return true;
  std::error_code error;
  std::filesystem::remove(file, error);
  std::filesystem::remove(file + "-bak", error);
  return !std::filesystem::exists(file, error);
}

}  // namespace

struct EditCheck::Run {
  enum class Stage { setup, playback, done };

  explicit Run(const EditCheckContext& context)
      : host(context.host),
        poller(context.poller),
        surface(context.surface),
        console_connected(context.console_connected),
        ask(context.ask),
        playback(host, poller, surface) {}

  void start();
  void tick(bool connected);
  void stop(const std::string& why);

  ReaperApi host;
  TrackPoller& poller;
  HiddenControlSurface& surface;
  std::function<bool()> console_connected;
  ShowMessageBoxFn ask;

  EditCheckReport report;
  Stage stage = Stage::setup;
  UserProjects before;
  // The user's tab made current at the end: the one current at the start, or the one the user
  // made current during the check.
  ReaProject* return_to = nullptr;
  bool user_switched = false;
  std::optional<ScratchProject> scratch;
  check::PlaybackStage playback;
  // The hidden surface's Run calls at the last tick: one run of the host's main loop comes
  // between two ticks unless a modal box of the host's runs the timers alone.
  std::uint64_t runs_seen = 0;
  // The host is about to close the scratch tab (its close action came through the hook).
  bool host_closes_scratch = false;
  // Ticks that found the scratch tab playing.
  int ticks_played = 0;

  bool before_host_command(int command);

 private:
  bool open_scratch();
  std::string interruption(bool connected) const;
  bool main_loop_ran();
  bool stop_playback();
  void add_playback_results(const std::string& why_not_run);
  bool remove_saved_by_playback();
  void leave(const std::string& why, bool playback_stopped);
  void finish();
};

void EditCheck::Run::start() {
  if (stage != Stage::setup) return;
  stage = Stage::done;
  report.refusal = refusal(EditCheckContext{host, poller, surface, console_connected, ask});
  if (!report.refusal.empty()) return;

  // Asked before anything is opened or played.
  std::string why_not_played = check::playback_unavailable(host);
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
    check::run_probes(host, *scratch, report);
  } else {
    for (const char* name : check::kEditProbeNames) {
      report.probes.push_back(could_not_run(
          name, "REAPER lacks InsertTrackInProject or inserted no track in the check's tab"));
    }
    if (why_not_played.empty()) why_not_played = "the check's tab has no track to play";
  }
  report.probes.push_back(check::edit_path_probe(host));

  if (why_not_played.empty() && !scratch->holds_only_its_tracks()) {
    why_not_played =
        "the check's tab holds more than its own two tracks (from your default project "
        "template), so nothing played";
  }
  if (why_not_played.empty()) {
    // From here on a failure stops playback and leaves the tab (stop).
    stage = Stage::playback;
    runs_seen = surface.calls().runs;
    if (playback.start(*scratch, why_not_played)) return;
  }
  add_playback_results(why_not_played);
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

// Whether the host's main loop ran since the last tick. A modal box of the host's (its save
// prompt on closing a tab, for one) runs the timers without it, and nothing may edit, undo or
// close then: the host may be inside its own close.
bool EditCheck::Run::main_loop_ran() {
  const std::uint64_t runs = surface.calls().runs;
  const bool ran = runs != runs_seen;
  runs_seen = runs;
  return ran;
}

void EditCheck::Run::tick(bool connected) {
  if (stage != Stage::playback) return;
  const std::string why = interruption(connected);
  if (!why.empty() && ticks_played == 0 && scratch->open() && scratch->current() &&
      scratch->play_state() == 0) {
    // Stopped before the first tick, by nobody's hand: the host's own stop at the end of the
    // empty tab. Nothing interrupted the check, so it ends as usual.
    playback.end(*scratch);
    add_playback_results(
        "REAPER stopped the check's tab at once: its option to stop playback at the end of "
        "the project is on, and the tab is empty. Turn that option off for the check, or "
        "answer No to skip the playback probes");
    finish();
    return;
  }
  if (!why.empty()) {
    stop(why);
    return;
  }
  ++ticks_played;
  if (!main_loop_ran()) return;
  if (!playback.step(*scratch)) return;
  add_playback_results("");
  finish();
}

void EditCheck::Run::stop(const std::string& why) {
  if (stage != Stage::playback) return;
  stage = Stage::done;
  report.stopped_early = why;
  // First, so that nothing after it can leave the tab playing.
  const bool stopped = stop_playback();
  poller.end_gestures();
  add_playback_results("the check stopped before it ended: " + why);
  leave(why, stopped);
}

bool EditCheck::Run::before_host_command(int command) {
  if (stage != Stage::playback || command != kCommandCloseProjectTab) return false;
  if (!scratch->current()) return false;
  host_closes_scratch = true;
  stop("its project tab is being closed");
  return true;
}

// The scratch tab's playback stopped without making another tab current; false when it still
// plays (it is not current and the host cannot stop another tab's playback).
bool EditCheck::Run::stop_playback() {
  if (!scratch || !scratch->open() || scratch->play_state() == 0) return true;
  if (scratch->current()) {
    host.Main_OnCommand(check::kCommandStop, 0);
  } else if (host.OnStopButtonEx != nullptr) {
    host.OnStopButtonEx(scratch->project());
  }
  return scratch->play_state() == 0;
}

// The playback probes' results, and "could not run" with `why_not_run` for those that did not
// end.
void EditCheck::Run::add_playback_results(const std::string& why_not_run) {
  const std::vector<ProbeResult>& results = playback.results();
  report.probes.insert(report.probes.end(), results.begin(), results.end());
  for (const char* name : check::kPlaybackProbeNames) {
    const bool ended =
        std::any_of(results.begin(), results.end(),
                    [name](const ProbeResult& result) { return result.name == name; });
    if (!ended) report.probes.push_back(could_not_run(name, why_not_run));
  }
}

// Deletes the file the playback probes saved the scratch tab to; false when it is still there.
bool EditCheck::Run::remove_saved_by_playback() { return remove_own_file(playback.saved_file()); }

// The check's end after an interruption: its tab as it is, the user's projects compared.
void EditCheck::Run::leave(const std::string& why, bool playback_stopped) {
  const ScratchProject& tab = *scratch;
  const bool open = tab.open();
  report.scratch_closed = !open;
  if (!open) {
    report.scratch_tab = "closed during the check, not by it";
  } else if (host_closes_scratch) {
    report.scratch_tab = "left to REAPER's close (" + why +
                         "): nothing undone, no tab switched. It is the check's own project: "
                         "answer No when REAPER asks to save it.";
  } else {
    report.scratch_tab = "left as it was when the check stopped (" + why +
                         "): nothing undone, no tab switched or closed. It is the check's own "
                         "project, tab " +
                         std::to_string(tab.position()) +
                         ": close it and answer No when REAPER asks to save it.";
    if (!playback_stopped) {
      report.scratch_tab +=
          " It still plays: REAPER cannot stop a tab that is not current (OnStopButtonEx); "
          "stop it there.";
    }
  }
  if (!remove_saved_by_playback()) {
    report.scratch_tab +=
        " The file its playback probe saved it to could not be deleted: " + playback.saved_file() +
        ".";
  }
  // The check switched no tab after opening its own: whichever is current now was the user's
  // choice or is the check's tab. Tabs the user opened meanwhile are left out.
  UserProjects after = UserProjects::of(host).without(tab.project());
  for (ReaProject* const project : std::vector<ReaProject*>(after.open)) {
    if (!contains(before.open, project)) after = after.without(project);
  }
  UserProjects expected = before;
  expected.current = after.current;
  report.user_projects_unchanged = after == expected;
  scratch.reset();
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
  // Still changed after its undo (the host may count every undo as a change): saved to a file
  // of the check's own first, so that closing it asks nothing, and that file deleted after.
  std::string saved_file;
  if (tab.current() && host.IsProjectDirty != nullptr && host.IsProjectDirty(tab.project()) != 0) {
    saved_file = tab.save_to_own_file();
  }
  const bool closable =
      tab.current() && host.IsProjectDirty != nullptr && host.IsProjectDirty(tab.project()) == 0;
  if (closable) host.Main_OnCommand(kCommandCloseProjectTab, 0);
  const bool closed = !tab.open();
  const bool saved_file_left = !remove_own_file(saved_file);
  const bool playback_file_left = !remove_saved_by_playback();
  if (host.EnumProjects(-1, nullptr, 0) != return_to && contains(open_projects(host), return_to)) {
    host.SelectProjectInstance(return_to);
  }
  // The poller follows the user's project again.
  poller.poll_main_thread(Clock::now());

  report.scratch_closed = closed;
  if (closed_by_user) {
    report.scratch_tab = "closed during the check, not by it";
  } else if (closed && saved_file.empty() && playback.saved_file().empty()) {
    report.scratch_tab = "closed without saving";
  } else if (closed) {
    std::string left;
    if (saved_file_left) left += " " + saved_file;
    if (playback_file_left) left += " " + playback.saved_file();
    report.scratch_tab =
        "closed without a prompt: " +
        std::string(saved_file.empty()
                        ? "its playback probe had saved it to a file of its own in the system's "
                          "temporary folder ("
                        : "REAPER still counted it as changed after its undo, so it was saved "
                          "first to a file of its own in the system's temporary folder (") +
        (left.empty() ? std::string("deleted after") : "which could not be deleted:" + left) +
        "). REAPER may list that file among its recent projects and take that folder as the "
        "last one used (not seen yet); nothing of yours was written.";
  } else {
    report.scratch_tab =
        "left open as project tab " + std::to_string(tab.position()) +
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
bool EditCheck::before_host_command(int command) { return run_->before_host_command(command); }
bool EditCheck::finished() const { return run_->stage == Run::Stage::done; }
const EditCheckReport& EditCheck::report() const { return run_->report; }

}  // namespace tallywick
