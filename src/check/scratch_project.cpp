/*
 * Gives the probes two tracks in a tab of their own and tells each probe's undo points apart by
 * marks. make_tracks has to succeed first, since a mark needs the marker track. A probe then takes
 * a mark, makes its edits, and has undo_to collect the points above that mark while undoing them.
 * The undo command works on whichever tab is current, so each function that sends it checks first
 * that this tab is the current one.
 */
#include "check/scratch_project.h"

#include <filesystem>
#include <system_error>

namespace tallywick::check {
namespace {

// Undo_OnStateChangeEx2's `which`: track configuration.
constexpr int kUndoTrackConfiguration = 1;
constexpr int kUndoFx = 2;
// More open projects than this are not looked through.
constexpr int kMaxProjectTabs = 4096;
// More points than this after one probe's mark means the host did something unforeseen.
constexpr int kMaxPointsPerProbe = 20;
// The scratch project's history is undone back to its start; it never holds more than this.
constexpr int kMaxScratchPoints = 400;

}  // namespace

// The host returns null past the last tab, which ends the list; the limit only keeps the loop
// finite.
std::vector<ReaProject*> open_projects(const ReaperApi& host) {
  std::vector<ReaProject*> projects;
  for (int index = 0; index < kMaxProjectTabs; ++index) {
    ReaProject* const project = host.EnumProjects(index, nullptr, 0);
    if (project == nullptr) break;
    projects.push_back(project);
  }
  return projects;
}

// Compares handles without using them, so the handle of a closed tab may be passed.
bool contains(const std::vector<ReaProject*>& projects, const ReaProject* project) {
  for (const ReaProject* open : projects) {
    if (open == project) return true;
  }
  return false;
}

// The tab must be found open before the host is asked for its tracks. The probe pointer is only
// compared, as its track may be deleted by now.
bool ScratchProject::has_probe() const {
  if (probe_ == nullptr || !open()) return false;
  const int count = host_.CountTracks(project_);
  for (int index = 0; index < count; ++index) {
    if (host_.GetTrack(project_, index) == probe_) return true;
  }
  return false;
}

int ScratchProject::position() const {
  const std::vector<ReaProject*> open = open_projects(host_);
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (open[i] == project_) return static_cast<int>(i) + 1;
  }
  return 0;
}

// CountTracks leaves out the master track, so its FX are looked at separately.
bool ScratchProject::holds_only_its_tracks() const {
  if (probe_ == nullptr || host_.CountTracks(project_) != 2) return false;
  MediaTrack* const master = host_.GetMasterTrack(project_);
  return master == nullptr || host_.TrackFX_GetCount(master) == 0;
}

// Inserting at 0 and then at 1 pushes a template's tracks down: with three there already the count
// must go from 3 to 5, and the new ones are then read back at 0 and 1.
bool ScratchProject::make_tracks() {
  if (host_.InsertTrackInProject == nullptr) return false;
  const int before = host_.CountTracks(project_);
  host_.InsertTrackInProject(project_, 0, 0);
  host_.InsertTrackInProject(project_, 1, 0);
  if (host_.CountTracks(project_) != before + 2) return false;
  probe_ = host_.GetTrack(project_, 0);
  marker_ = host_.GetTrack(project_, 1);
  return probe_ != nullptr && marker_ != nullptr;
}

std::optional<std::string> ScratchProject::newest() const {
  const char* const description = host_.Undo_CanUndo2(project_);
  if (description == nullptr) return std::nullopt;
  return std::string(description);
}

// The count of marks never goes down, so both text and level are new each time: the first mark
// sets the volume to 1/2, the second to 1/3. Reading the newest point back shows whether the host
// really made one.
std::optional<std::string> ScratchProject::mark() {
  ++marks_;
  const std::string text = "TALLYWICK edit check: mark " + std::to_string(marks_);
  // A level no earlier mark left, whatever was undone since. The point keeps the FX chains as
  // they are too, so that undoing back to it restores an FX edit made after it.
  host_.SetMediaTrackInfo_Value(marker_, "D_VOL", 1.0 / (1.0 + marks_));
  host_.Undo_OnStateChangeEx2(project_, text.c_str(), kUndoTrackConfiguration | kUndoFx, -1);
  if (newest() != text) return std::nullopt;
  return text;
}

// The mark itself stays in the history. With A and then B made after it, B is undone, after_first
// runs, A is undone, and the result is B, A. Up to 20 points can be passed this way; beyond that
// the result is empty, though the points met so far are already undone.
std::optional<std::vector<std::string>> ScratchProject::undo_to(
    const std::string& mark, const std::function<void()>& after_first) {
  std::vector<std::string> undone;
  for (int step = 0; step <= kMaxPointsPerProbe; ++step) {
    // Asked again before each undo: had another tab become current in between, the command would
    // undo the user's own work there.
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

bool ScratchProject::undo_mark(const std::string& mark) {
  if (!current() || newest() != mark) return false;
  host_.Main_OnCommand(kCommandUndo, 0);
  return true;
}

// Ends when no point is left, when another tab becomes current, or at the limit.
void ScratchProject::undo_all() {
  for (int step = 0; step < kMaxScratchPoints && current() && newest(); ++step) {
    host_.Main_OnCommand(kCommandUndo, 0);
  }
}

std::string ScratchProject::save_to_own_file() {
  if (host_.Main_SaveProjectEx == nullptr || project_ == nullptr) return {};
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error || folder.empty()) return {};
  const std::filesystem::path file =
      folder / ("TALLYWICK-edit-check-" +
                std::to_string(Clock::now().time_since_epoch().count()) + ".rpp");
  // Never over a file that is there: it would not be the check's own.
  if (std::filesystem::exists(file, error) || error) return {};
  host_.Main_SaveProjectEx(project_, file.string().c_str(), 0);
  // The save call returns nothing, so the file's presence is what tells that it worked.
  return std::filesystem::exists(file, error) ? file.string() : std::string();
}

bool ScratchProject::queue(const char* control, std::int32_t value) {
  TrackPoller::PendingControl command;
  command.track_index = 0;
  command.control = control;
  command.value = value;
  return poller_.queue_control(command);
}

bool ScratchProject::queue_fx_param(std::int32_t fx, std::int32_t param, std::int32_t per_mille) {
  TrackPoller::PendingControl command;
  command.track_index = 0;
  command.control = "fx_param";
  command.value = per_mille;
  command.fx_index = fx;
  command.fx_param_index = param;
  return poller_.queue_control(command);
}

}  // namespace tallywick::check
