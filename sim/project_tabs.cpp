#include "sim/project_tabs.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace tallywick::sim {
namespace {

constexpr int kYesNoCancel = 3;
constexpr int kButtonNo = 7;

std::string shown_name(const Project& project) {
  return project.file_name.empty() ? std::string("[Unsaved project]") : project.file_name;
}

}  // namespace

bool run_project_tab_command(SimulatedHost& host, int command) {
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
  switch_project(add_project(std::make_unique<Project>()));
}

void SimulatedHost::close_current_project_tab() {
  if (project_dirty(project())) {
    const std::string question = "Save changes to " + shown_name(project()) + " before closing?";
    if (show_message_box(question.c_str(), "REAPER", kYesNoCancel) != kButtonNo) return;
  }
  close_project(current_project_);
}

bool SimulatedHost::project_dirty(const Project& project) const {
  return prompt_to_save_ && project.undo.revision() != project.saved_undo_revision;
}

}  // namespace tallywick::sim
