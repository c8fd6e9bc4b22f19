#include "mixer/control_gestures.h"

#include <algorithm>
#include <limits>

namespace tallywick {
namespace {

using Gesture = ControlGestures::Gesture;

// More open projects than this are not looked through.
constexpr int kMaxProjectTabs = 4096;

bool is_open_project(const ReaperApi& host, ReaProject* project) {
  if (project == host.EnumProjects(-1, nullptr, 0)) return true;
  for (int index = 0; index < kMaxProjectTabs; ++index) {
    ReaProject* const open = host.EnumProjects(index, nullptr, 0);
    if (open == nullptr) return false;
    if (open == project) return true;
  }
  return false;
}

// The gesture's track when it still exists: a gesture can end after its track or project was
// closed, and the host must never see a pointer to something it has deleted.
MediaTrack* live_track(const ReaperApi& host, const Gesture& gesture) {
  if (!is_open_project(host, gesture.project)) return nullptr;
  ReaProject* const project = gesture.project;
  if (gesture.address.track_index == -1) {
    return host.GetMasterTrack(project) == gesture.track ? gesture.track : nullptr;
  }
  const int count = host.CountTracks(project);
  if (gesture.address.track_index < count &&
      host.GetTrack(project, gesture.address.track_index) == gesture.track) {
    return gesture.track;
  }
  for (int index = 0; index < count; ++index) {  // moved since
    if (host.GetTrack(project, index) == gesture.track) return gesture.track;
  }
  return nullptr;
}

bool same_channel_control(const Gesture& gesture, const MediaTrack* track, const char* control) {
  return gesture.track == track && gesture.address.send_index < 0 &&
         gesture.address.fx_index < 0 && gesture.address.control == control;
}

}  // namespace

Gesture& ControlGestures::move(const ReaperApi& host, const GestureAddress& address,
                               ReaProject* project, MediaTrack* track, EditPath path,
                               TimePoint now) {
  const auto found = std::find_if(open_.begin(), open_.end(), [&](const Gesture& gesture) {
    return gesture.address == address;
  });
  if (found != open_.end()) {
    if (found->track == track && found->project == project) {
      found->last_move = now;
      return *found;
    }
    const Gesture old = *found;
    open_.erase(found);
    end(host, old);
  }
  Gesture& gesture = open_.emplace_back();
  gesture.address = address;
  gesture.project = project;
  gesture.track = track;
  gesture.path = path;
  gesture.last_move = now;
  return gesture;
}

void ControlGestures::end_quiet(const ReaperApi& host, TimePoint now) {
  // Taken out of the list before the host hears of them, so each ends exactly once.
  std::vector<Gesture> quiet;
  std::erase_if(open_, [&](const Gesture& gesture) {
    if (now - gesture.last_move < kGestureQuietTime) return false;
    quiet.push_back(gesture);
    return true;
  });
  for (const Gesture& gesture : quiet) end(host, gesture);
}

void ControlGestures::end_all(const ReaperApi& host) {
  std::vector<Gesture> all;
  all.swap(open_);
  for (const Gesture& gesture : all) end(host, gesture);
}

bool ControlGestures::touches(const MediaTrack* track, int is_pan) const {
  const char* const control = is_pan == 0 ? "gain" : is_pan == 1 ? "pan" : nullptr;
  if (control == nullptr || track == nullptr) return false;
  return std::any_of(open_.begin(), open_.end(), [&](const Gesture& gesture) {
    return same_channel_control(gesture, track, control);
  });
}

void ControlGestures::end(const ReaperApi& host, const Gesture& gesture) {
  if (!host.valid()) return;
  MediaTrack* const track = live_track(host, gesture);
  if (track == nullptr) return;
  const GestureAddress& address = gesture.address;

  if (address.fx_index >= 0) {
    if (gesture.host_param >= 0) {
      finish_fx_param(host, gesture.project, track,
                      gesture.host_fx >= 0 ? gesture.host_fx : address.fx_index,
                      gesture.host_param);
    }
  } else if (address.send_index >= 0) {
    const int hardware_outputs = std::max(host.GetTrackNumSends(track, 1), 0);
    if (address.send_index > std::numeric_limits<int>::max() - hardware_outputs) return;
    const int ui_index = hardware_outputs + address.send_index;
    if (address.control == "send_gain") {
      finish_send_volume(host, track, ui_index, gesture.last_value);
    } else {
      finish_send_pan(host, track, ui_index, gesture.last_value);
    }
  } else if (address.control == "gain") {
    finish_volume(host, gesture.project, track, gesture.path, gesture.last_value);
  } else if (address.control == "pan") {
    finish_pan(host, gesture.project, track, gesture.path, gesture.last_value);
  }
}

}  // namespace tallywick
