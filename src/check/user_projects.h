#pragma once

// What the edit check remembers of the user's projects, to leave them as they were and to tell.

#include <string>
#include <vector>

#include "host/reaper_api.h"

namespace tallywick::check {

struct UserProjects {
  std::vector<ReaProject*> open;
  ReaProject* current = nullptr;
  std::vector<int> dirty;  // per open project; empty when the host cannot tell
  std::vector<std::string> newest_points;

  static UserProjects of(const ReaperApi& host);

  // The same without `project` (when it is open).
  UserProjects without(const ReaProject* project) const;

  bool operator==(const UserProjects&) const = default;
};

}  // namespace tallywick::check
