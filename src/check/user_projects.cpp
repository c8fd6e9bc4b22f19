/*
 * Takes a snapshot of the open projects with their unsaved state and newest undo points, so that
 * two moments can be compared. The lists share one index per tab, so taking a project out must
 * remove the same place from each.
 */
#include "check/user_projects.h"

#include <cstddef>

#include "check/scratch_project.h"

namespace tallywick::check {

UserProjects UserProjects::of(const ReaperApi& host) {
  UserProjects projects;
  projects.open = open_projects(host);
  projects.current = host.EnumProjects(-1, nullptr, 0);
  for (ReaProject* const project : projects.open) {
    if (host.IsProjectDirty != nullptr) projects.dirty.push_back(host.IsProjectDirty(project));
    const char* const newest = host.Undo_CanUndo2(project);
    // A project without an undo point gets an empty text, which keeps this list in step with open.
    projects.newest_points.emplace_back(newest != nullptr ? newest : "");
  }
  return projects;
}

UserProjects UserProjects::without(const ReaProject* project) const {
  UserProjects rest = *this;
  for (std::size_t i = 0; i < rest.open.size(); ++i) {
    if (rest.open[i] != project) continue;
    const auto at = static_cast<std::ptrdiff_t>(i);
    rest.open.erase(rest.open.begin() + at);
    // The list is empty when the host has no IsProjectDirty.
    if (i < rest.dirty.size()) rest.dirty.erase(rest.dirty.begin() + at);
    rest.newest_points.erase(rest.newest_points.begin() + at);
    break;
  }
  return rest;
}

}  // namespace tallywick::check
