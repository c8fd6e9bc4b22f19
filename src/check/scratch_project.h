#pragma once

// The edit check's own project tab and what its probes share there: the two tracks they use,
// the check's own undo marks and the undoing back to them, the console's controls through the
// poller.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"
#include "mixer/track_poller.h"

namespace tallywick::check {

using Clock = std::chrono::steady_clock;

constexpr int kCommandNewProjectTab = 40859;
constexpr int kCommandCloseProjectTab = 40860;
constexpr int kCommandUndo = 40029;
constexpr int kCommandPlay = 1007;
constexpr int kCommandStop = 1016;

// Every open project tab, in the host's order.
std::vector<ReaProject*> open_projects(const ReaperApi& host);
bool contains(const std::vector<ReaProject*>& projects, const ReaProject* project);

class ScratchProject {
 public:
  ScratchProject(const ReaperApi& host, TrackPoller& poller, const HiddenControlSurface& surface,
                 ReaProject* project)
      : host_(host), poller_(poller), surface_(surface), project_(project) {}

  ReaProject* project() const { return project_; }
  bool current() const { return host_.EnumProjects(-1, nullptr, 0) == project_; }
  bool open() const { return contains(open_projects(host_), project_); }
  // The probe track is still one of the tab's (the user may have deleted it meanwhile).
  bool has_probe() const;
  // Its place among the open tabs, from 1; 0 when it is closed.
  int position() const;
  // Nothing in it but the two tracks make_tracks added: no track or master FX of a template.
  bool holds_only_its_tracks() const;
  int play_state() const {
    return host_.GetPlayStateEx != nullptr ? host_.GetPlayStateEx(project_) : 0;
  }

  // The two tracks the probes use, first in the tab (a new tab may come from the user's
  // template, with tracks of its own): the one they edit and one whose changes carry the marks.
  bool make_tracks();

  MediaTrack* probe() const { return probe_; }

  std::optional<std::string> newest() const;

  // A point of the check's own, with a change for it to hold (the host makes none for nothing):
  // the points a probe makes after it are counted by undoing back to it. Empty when the host
  // made no point.
  std::optional<std::string> mark();

  // Undoes the points made since `mark`, newest first, and returns their descriptions;
  // `after_first` runs after the first undo (what the newest point's undo restored). Empty when
  // the mark was not reached.
  std::optional<std::vector<std::string>> undo_to(const std::string& mark,
                                                  const std::function<void()>& after_first = {});

  // Undoes the check's own mark when it is the newest point.
  bool undo_mark(const std::string& mark);

  // Every point of the scratch project undone, so that it is as new again where the host allows.
  void undo_all();
  // Saves the tab (its own handle, never the current project by default) to a new file of its
  // own in the system's temporary folder, so that closing it asks nothing; the file, or empty
  // when there is no such save.
  std::string save_to_own_file();

  // One tick of the poller at `at`, as the host's timer runs it.
  void tick(Clock::time_point at) { poller_.poll_main_thread(at); }
  // Ends the console's open moves, as when the console leaves.
  void end_moves() { poller_.end_gestures(); }

  // A console control on the probe track (console index 0), applied by the next tick.
  bool queue(const char* control, std::int32_t value);
  // A console "fx_param" move of the probe track's FX row `fx` (a top-level FX: its address).
  bool queue_fx_param(std::int32_t fx, std::int32_t param, std::int32_t per_mille);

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

}  // namespace tallywick::check
