#include "sim/project_tab_functions.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "sim/host_function_entry.h"

namespace tallywick::sim {
namespace {

Project* enter_project(HostFunction function, ReaProject* handle) {
  SimulatedHost* host = enter(function);
  return host != nullptr ? host->project_from_handle(handle) : nullptr;
}

// The host hands out its own text, valid until the next call; so does the simulator.
const char* held_text(const std::string& text) {
  static std::string held;
  held = text;
  return held.c_str();
}

const char* Undo_CanUndo2(ReaProject* handle) {
  Project* project = enter_project(HostFunction::Undo_CanUndo2, handle);
  if (project == nullptr || project->undo.size() == 0) return nullptr;
  return held_text(project->undo.newest_description());
}

int IsProjectDirty(ReaProject* handle) {
  Project* project = enter_project(HostFunction::IsProjectDirty, handle);
  return project != nullptr && SimulatedHost::current()->project_dirty(*project) ? 1 : 0;
}

const char* GetAppVersion() {
  SimulatedHost* host = enter(HostFunction::GetAppVersion);
  return host != nullptr ? host->app_version().c_str() : "";
}

const char* GetResourcePath() {
  SimulatedHost* host = enter(HostFunction::GetResourcePath);
  return host != nullptr ? host->resource_path().c_str() : "";
}

// Asks every registered surface, as the host's own touch polling does.
bool CSurf_GetTouchState(MediaTrack* handle, int is_pan) {
  SimulatedHost* host = enter(HostFunction::CSurf_GetTouchState);
  if (host == nullptr || Track::from_handle(handle) == nullptr) return false;
  return host->surfaces().touched(handle, is_pan);
}

void SelectProjectInstance(ReaProject* handle) {
  SimulatedHost* host = enter(HostFunction::SelectProjectInstance);
  if (host == nullptr || handle == nullptr) return;
  for (int index = 0; index < host->project_count(); ++index) {
    if (host->project(index)->handle() == handle) {
      host->switch_project(index);
      return;
    }
  }
}

// A new unnamed track at `index` (clamped to the project's tracks), with no undo point of its
// own. The default envelopes and FX of flag 1 are the user's, and a new user has none.
void InsertTrackInProject(ReaProject* handle, int index, int) {
  Project* project = enter_project(HostFunction::InsertTrackInProject, handle);
  if (project == nullptr) return;
  project->insert_track(std::clamp(index, 0, project->track_count()));
}

// The play states of every open project but `ignore`, together.
int GetAllProjectPlayStates(ReaProject* ignore) {
  SimulatedHost* host = enter(HostFunction::GetAllProjectPlayStates);
  if (host == nullptr) return 0;
  int states = 0;
  for (int index = 0; index < host->project_count(); ++index) {
    Project& project = *host->project(index);
    if (ignore == nullptr || project.handle() != ignore) states |= project.play_state;
  }
  return states;
}

void OnStopButtonEx(ReaProject* handle) {
  Project* project = enter_project(HostFunction::OnStopButtonEx, handle);
  if (project != nullptr) SimulatedHost::current()->stop_playback(*project);
}

void Main_SaveProjectEx(ReaProject* handle, const char* filename, int) {
  Project* project = enter_project(HostFunction::Main_SaveProjectEx, handle);
  if (project == nullptr || filename == nullptr || *filename == '\0') return;
  SimulatedHost::current()->save_project(*project, filename);
}

// The signatures the extension declares (host/reaper_types.h): a mismatch is a compile error.
template <typename Fn>
void* untyped(Fn function) {
  return reinterpret_cast<void*>(function);
}

constexpr std::size_t kProjectFunctionCount =
    static_cast<std::size_t>(kFirstGroupFunction) - static_cast<std::size_t>(kFirstProjectFunction);

const std::array<void*, kProjectFunctionCount>& project_function_table() {
  // In HostFunction order from kFirstProjectFunction.
  static const std::array<void*, kProjectFunctionCount> table = {
      untyped<Undo_CanUndo2Fn>(&Undo_CanUndo2),
      untyped<IsProjectDirtyFn>(&IsProjectDirty),
      untyped<GetAppVersionFn>(&GetAppVersion),
      untyped<GetResourcePathFn>(&GetResourcePath),
      untyped<CSurf_GetTouchStateFn>(&CSurf_GetTouchState),
      untyped<SelectProjectInstanceFn>(&SelectProjectInstance),
      untyped<InsertTrackInProjectFn>(&InsertTrackInProject),
      untyped<GetAllProjectPlayStatesFn>(&GetAllProjectPlayStates),
      untyped<OnStopButtonExFn>(&OnStopButtonEx),
      untyped<Main_SaveProjectExFn>(&Main_SaveProjectEx),
  };
  return table;
}

}  // namespace

void* project_function_pointer(HostFunction function) {
  return function_in_table(project_function_table(), kFirstProjectFunction, function);
}

}  // namespace tallywick::sim
