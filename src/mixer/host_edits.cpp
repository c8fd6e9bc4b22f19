#include "mixer/host_edits.h"

#include <array>
#include <vector>

namespace tallywick {
namespace {

// igngroupflags 0: groups and selected tracks follow, as they follow the mouse in the mixer.
constexpr int kFollowLikeTheMixer = 0;
// allowGang: selected tracks follow a surface's move, as they follow the mixer's.
constexpr bool kAllowGang = true;

// Undo_OnStateChangeEx2's `which`: what the point has to restore.
constexpr int kUndoTrackConfiguration = 1;
constexpr int kUndoFx = 2;
// Undo_OnStateChangeEx2's `trackparm`: -1 lets the host look at the whole project, which is
// always right (a track index only narrows what it saves).
constexpr int kUndoWholeProject = -1;

void undo_point(const ReaperApi& host, ReaProject* project, const char* description, int which) {
  if (host.Undo_OnStateChangeEx2 != nullptr) {
    host.Undo_OnStateChangeEx2(project, description, which, kUndoWholeProject);
  }
}

// Surface setters leave their undo state pending; this commits it as one point.
void flush_surface_undo(const ReaperApi& host) {
  if (host.CSurf_FlushUndo != nullptr) host.CSurf_FlushUndo(true);
}

void tell_surfaces(CSurf_SetSurfaceLevelFn notify, MediaTrack* track, double value) {
  if (notify != nullptr) notify(track, value, nullptr);
}

void tell_surfaces(CSurf_SetSurfaceFlagFn notify, MediaTrack* track, bool value) {
  if (notify != nullptr) notify(track, value, nullptr);
}

bool flag(const ReaperApi& host, MediaTrack* track, const char* key) {
  return host.GetMediaTrackInfo_Value(track, key) != 0.0;
}

// The channel switches, each with the mixer's setter, the surface's setter and its word to the
// other surfaces where the host has one.
struct ChannelSwitch {
  ControlId id;
  SetTrackUISwitchFn ReaperApi::*ui;
  CSurf_OnSwitchChangeExFn ReaperApi::*surface;
  CSurf_SetSurfaceFlagFn ReaperApi::*notify;
  const char* undo_description;
};

constexpr std::array<ChannelSwitch, 4> kChannelSwitches{{
    {ControlId::mute, &ReaperApi::SetTrackUIMute, &ReaperApi::CSurf_OnMuteChangeEx,
     &ReaperApi::CSurf_SetSurfaceMute, "TALLYWICK: mute"},
    {ControlId::solo, &ReaperApi::SetTrackUISolo, &ReaperApi::CSurf_OnSoloChangeEx,
     &ReaperApi::CSurf_SetSurfaceSolo, "TALLYWICK: solo"},
    {ControlId::record_enable, &ReaperApi::SetTrackUIRecArm,
     &ReaperApi::CSurf_OnRecArmChangeEx, &ReaperApi::CSurf_SetSurfaceRecArm,
     "TALLYWICK: record arm"},
    {ControlId::invert, &ReaperApi::SetTrackUIPolarity, nullptr, nullptr,
     "TALLYWICK: polarity"},
}};

void edit_switch(const ReaperApi& host, MediaTrack* track, const ChannelSwitch& row,
                 const char* key, std::int32_t value) {
  const bool on = value != 0;
  if (host.*row.ui != nullptr) {
    (host.*row.ui)(track, value, kFollowLikeTheMixer);
    return;
  }
  const CSurf_SetSurfaceFlagFn notify = row.notify != nullptr ? host.*row.notify : nullptr;
  if (row.surface != nullptr && host.*row.surface != nullptr) {
    (host.*row.surface)(track, value, kAllowGang);
    flush_surface_undo(host);
    tell_surfaces(notify, track, on);
    return;
  }
  host.SetMediaTrackInfo_Value(track, key, value);
  tell_surfaces(notify, track, on);
  undo_point(host, nullptr, row.undo_description, kUndoTrackConfiguration);
}

void set_selected(const ReaperApi& host, MediaTrack* track, bool selected) {
  if (host.CSurf_OnSelectedChange != nullptr) {
    host.CSurf_OnSelectedChange(track, selected ? 1 : 0);
  } else {
    host.SetMediaTrackInfo_Value(track, "I_SELECTED", selected ? 1.0 : 0.0);
  }
}

}  // namespace

EditPath volume_edit_path(const ReaperApi& host) {
  if (host.SetTrackUIVolume != nullptr) return EditPath::ui;
  if (host.CSurf_OnVolumeChangeEx != nullptr) return EditPath::surface;
  return EditPath::raw;
}

EditPath pan_edit_path(const ReaperApi& host) {
  if (host.SetTrackUIPan != nullptr) return EditPath::ui;
  if (host.CSurf_OnPanChangeEx != nullptr) return EditPath::surface;
  return EditPath::raw;
}

void move_volume(const ReaperApi& host, MediaTrack* track, EditPath path, double volume) {
  if (path == EditPath::ui && host.SetTrackUIVolume != nullptr) {
    host.SetTrackUIVolume(track, volume, false, false, kFollowLikeTheMixer);
  } else if (path == EditPath::surface && host.CSurf_OnVolumeChangeEx != nullptr) {
    host.CSurf_OnVolumeChangeEx(track, volume, false, kAllowGang);
    tell_surfaces(host.CSurf_SetSurfaceVolume, track, volume);
  } else {
    host.SetMediaTrackInfo_Value(track, "D_VOL", volume);
    tell_surfaces(host.CSurf_SetSurfaceVolume, track, volume);
  }
}

void move_pan(const ReaperApi& host, MediaTrack* track, EditPath path, double pan) {
  if (path == EditPath::ui && host.SetTrackUIPan != nullptr) {
    host.SetTrackUIPan(track, pan, false, false, kFollowLikeTheMixer);
  } else if (path == EditPath::surface && host.CSurf_OnPanChangeEx != nullptr) {
    host.CSurf_OnPanChangeEx(track, pan, false, kAllowGang);
    tell_surfaces(host.CSurf_SetSurfacePan, track, pan);
  } else {
    host.SetMediaTrackInfo_Value(track, "D_PAN", pan);
    tell_surfaces(host.CSurf_SetSurfacePan, track, pan);
  }
}

void finish_volume(const ReaperApi& host, ReaProject* project, MediaTrack* track, EditPath path,
                   double volume) {
  if (path == EditPath::ui && host.SetTrackUIVolume != nullptr) {
    host.SetTrackUIVolume(track, volume, false, true, kFollowLikeTheMixer);
  } else if (path == EditPath::surface) {
    flush_surface_undo(host);
  } else {
    undo_point(host, project, "TALLYWICK: volume", kUndoTrackConfiguration);
  }
}

void finish_pan(const ReaperApi& host, ReaProject* project, MediaTrack* track, EditPath path,
                double pan) {
  if (path == EditPath::ui && host.SetTrackUIPan != nullptr) {
    host.SetTrackUIPan(track, pan, false, true, kFollowLikeTheMixer);
  } else if (path == EditPath::surface) {
    flush_surface_undo(host);
  } else {
    undo_point(host, project, "TALLYWICK: pan", kUndoTrackConfiguration);
  }
}

void finish_send_volume(const ReaperApi& host, MediaTrack* track, int ui_index, double volume) {
  if (host.SetTrackSendUIVol != nullptr) host.SetTrackSendUIVol(track, ui_index, volume, 1);
}

void finish_send_pan(const ReaperApi& host, MediaTrack* track, int ui_index, double pan) {
  if (host.SetTrackSendUIPan != nullptr) host.SetTrackSendUIPan(track, ui_index, pan, 1);
}

void finish_fx_param(const ReaperApi& host, ReaProject* project, MediaTrack* track, int fx,
                     int param) {
  // The point first, so it holds the move whether or not the end of the edit makes one of its
  // own: after it, the end finds nothing left to record.
  undo_point(host, project, "TALLYWICK: FX parameter", kUndoFx);
  if (host.TrackFX_EndParamEdit != nullptr) host.TrackFX_EndParamEdit(track, fx, param);
}

bool edit_channel_switch(const ReaperApi& host, MediaTrack* track, const ControlKindInfo& kind,
                         std::int32_t value) {
  if (kind.host_key == nullptr) return false;
  for (const ChannelSwitch& row : kChannelSwitches) {
    if (row.id == kind.id) {
      edit_switch(host, track, row, kind.host_key, value);
      return true;
    }
  }
  if (kind.id == ControlId::main_send) {
    // The host has no other setter for it.
    host.SetMediaTrackInfo_Value(track, kind.host_key, value);
    undo_point(host, nullptr, "TALLYWICK: main send", kUndoTrackConfiguration);
    return true;
  }
  if (kind.id == ControlId::automation) {
    if (host.SetTrackAutomationMode != nullptr) {
      host.SetTrackAutomationMode(track, value);
    } else {
      host.SetMediaTrackInfo_Value(track, kind.host_key, value);
    }
    undo_point(host, nullptr, "TALLYWICK: automation mode", kUndoTrackConfiguration);
    return true;
  }
  return false;
}

void edit_selection(const ReaperApi& host, std::int32_t track_index, MediaTrack* track,
                    std::int32_t value) {
  if (value == 0) {
    set_selected(host, track, false);
    tell_surfaces(host.CSurf_SetSurfaceSelected, track, false);
    return;
  }

  // Every track's selection before, so the other surfaces hear of exactly what changed.
  MediaTrack* const master = host.GetMasterTrack(nullptr);
  std::vector<MediaTrack*> tracks;
  const int count = host.CountTracks(nullptr);
  for (int index = 0; index < count; ++index) {
    if (MediaTrack* const other = host.GetTrack(nullptr, index)) tracks.push_back(other);
  }
  if (master != nullptr) tracks.push_back(master);
  std::vector<bool> before;
  before.reserve(tracks.size());
  for (MediaTrack* const other : tracks) before.push_back(flag(host, other, "I_SELECTED"));

  if (host.SetOnlyTrackSelected != nullptr) {
    host.SetOnlyTrackSelected(track);
  } else {
    for (MediaTrack* const other : tracks) {
      if (other != master) {
        host.SetMediaTrackInfo_Value(other, "I_SELECTED", other == track ? 1.0 : 0.0);
      }
    }
  }
  // The master is selected exactly when it is the addressed track, whatever the host's
  // "select only" does with it.
  if (master != nullptr && flag(host, master, "I_SELECTED") != (track_index == -1)) {
    set_selected(host, master, track_index == -1);
  }

  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const bool after = flag(host, tracks[i], "I_SELECTED");
    if (after != before[i]) tell_surfaces(host.CSurf_SetSurfaceSelected, tracks[i], after);
  }
}

void mark_fx_edit(const ReaperApi& host, const char* description) {
  undo_point(host, nullptr, description, kUndoFx);
}

}  // namespace tallywick
