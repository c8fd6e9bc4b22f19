/*
 * Runs the tab commands and keeps the state that decides whether a tab may close. A project counts
 * as unsaved while its undo revision differs from the one recorded at its last save, so saving
 * moves that mark and closing compares against it. Closing can run timer callbacks while its
 * question is open, so the tab list may have changed by the time the answer arrives.
 */
#include "sim/project_tabs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "sim/transport.h"

namespace tallywick::sim {
namespace {

constexpr int kYesNoCancel = 3;
constexpr int kButtonNo = 7;

std::string shown_name(const Project& project) {
  return project.file_name.empty() ? std::string("[Unsaved project]") : project.file_name;
}

}  // namespace

bool run_project_tab_command(SimulatedHost& host, int command) {
  // True means the command was handled here, even if the user then kept the tab open.
  if (command == kCommandNewProjectTab) {
    host.open_new_project_tab();
    return true;
  }
  if (command == kCommandCloseProjectTab) {
    host.close_current_project_tab();
    return true;
  }
  return false;
}

std::string default_resource_path() {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  return error ? std::string(".") : temporary.string();
}

void SimulatedHost::open_new_project_tab() {
  auto project = std::make_unique<Project>();
  // Tracks go in before the host receives the project, so it is complete when it becomes current.
  for (const std::string& name : new_tab_tracks_) project->add_track(name);
  switch_project(add_project(std::move(project)));
}

void SimulatedHost::close_current_project_tab() {
  Project* const closing = &project();
  if (project_dirty(*closing)) {
    const std::string question = "Save changes to " + shown_name(*closing) + " before closing?";
    ++host_dialogs_open_;
    for (int cycle = 0; cycle < cycles_in_dialogs_; ++cycle) {
      if (unverified_ == UnverifiedFacts::harder) {
        run_timers();
      } else {
        // Iterates over a copy because a callback may register or remove timers. The search before
        // each call skips a timer that an earlier one has just removed.
        const auto timers = timers_;
        for (TimerFn timer : timers) {
          if (std::find(timers_.begin(), timers_.end(), timer) != timers_.end()) timer();
        }
      }
    }
    const int answer = show_message_box(question.c_str(), "REAPER", kYesNoCancel);
    --host_dialogs_open_;
    // Only No goes on to close; any other answer leaves the tab open.
    if (answer != kButtonNo) return;
  }
  // The tab asked about, wherever it is now (it may have been closed meanwhile).
  for (int index = 0; index < project_count(); ++index) {
    if (project(index) == closing) {
      close_project(index);
      return;
    }
  }
}

void SimulatedHost::save_project(Project& target, const std::string& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "<REAPER_PROJECT 0.1 \"" << app_version_ << "\"\n>\n";
  // Closing before the test lets a failed flush count as a failed write, which leaves the
  // project's name and saved revision untouched.
  out.close();
  if (!out) return;
  saved_files_.push_back(file);
  target.file_name = file;
  target.saved_undo_revision = target.undo.revision();
  if (unverified_ == UnverifiedFacts::harder) {
    recent_projects_.push_back(file);
    last_used_folder_ = std::filesystem::path(file).parent_path().string();
  }
}

void SimulatedHost::stop_playback(Project& target) {
  const bool current = &target == &project();
  // Taken before the command runs, since the announcement needs the state being left.
  const int state_before = target.play_state;
  run_transport_command(target, kCommandStop, clock_.now());
  if (current) announce_play_state(state_before);
}

bool SimulatedHost::project_dirty(const Project& project) const {
  return prompt_to_save_ && project.undo.revision() != project.saved_undo_revision;
}

}  // namespace tallywick::sim
