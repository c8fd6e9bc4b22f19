#include "mixer/host_edits.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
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
constexpr int kUndoTrackEnvelopes = 32;
// A fader or pan move may have written its envelope.
constexpr int kUndoMove = kUndoTrackConfiguration | kUndoTrackEnvelopes;
// Undo_OnStateChangeEx2's `trackparm`: the whole project's state of that kind.
constexpr int kUndoWholeProject = -1;

void undo_point(const ReaperApi& host, ReaProject* project, const char* description, int which,
                int trackparm = kUndoWholeProject) {
  if (host.Undo_OnStateChangeEx2 != nullptr) {
    host.Undo_OnStateChangeEx2(project, description, which, trackparm);
  }
}

void tell_surfaces(CSurf_SetSurfaceLevelFn notify, MediaTrack* track, double value,
                   IReaperControlSurface* own_surface) {
  if (notify != nullptr) notify(track, value, own_surface);
}

void tell_surfaces(CSurf_SetSurfaceFlagFn notify, MediaTrack* track, bool value,
                   IReaperControlSurface* own_surface) {
  if (notify != nullptr) notify(track, value, own_surface);
}

bool flag(const ReaperApi& host, MediaTrack* track, const char* key) {
  return host.GetMediaTrackInfo_Value(track, key) != 0.0;
}

// What the mixer shows for the track's volume or pan: the envelope's value while it plays.
double held_value(const ReaperApi& host, MediaTrack* track, bool volume, double fallback) {
  double shown_volume = 0.0;
  double shown_pan = 0.0;
  if (host.GetTrackUIVolPan == nullptr ||
      !host.GetTrackUIVolPan(track, &shown_volume, &shown_pan)) {
    return fallback;
  }
  return volume ? shown_volume : shown_pan;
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
    {ControlId::record_enable, &ReaperApi::SetTrackUIRecArm, &ReaperApi::CSurf_OnRecArmChangeEx,
     &ReaperApi::CSurf_SetSurfaceRecArm, "TALLYWICK: record arm"},
    {ControlId::invert, &ReaperApi::SetTrackUIPolarity, nullptr, nullptr, "TALLYWICK: polarity"},
}};

// The mixer's setters tell the surfaces themselves (mute, solo and record arm; polarity is
// announced to nobody); the others are followed by our word.
void edit_switch(const ReaperApi& host, MediaTrack* track, const ChannelSwitch& row,
                 const char* key, std::int32_t value, IReaperControlSurface* own_surface) {
  const bool on = value != 0;
  if (host.*row.ui != nullptr) {
    (host.*row.ui)(track, value, kFollowLikeTheMixer);
    return;
  }
  const CSurf_SetSurfaceFlagFn notify = row.notify != nullptr ? host.*row.notify : nullptr;
  if (row.surface != nullptr && host.*row.surface != nullptr) {
    (host.*row.surface)(track, value, kAllowGang);
    commit_surface_undo(host);
  } else {
    host.SetMediaTrackInfo_Value(track, key, value);
  }
  tell_surfaces(notify, track, on, own_surface);
}

// One track's selection; true when the host told the surfaces itself.
bool set_selected(const ReaperApi& host, MediaTrack* track, bool selected) {
  if (host.CSurf_OnSelectedChange != nullptr) {
    host.CSurf_OnSelectedChange(track, selected ? 1 : 0);
    return true;
  }
  host.SetMediaTrackInfo_Value(track, "I_SELECTED", selected ? 1.0 : 0.0);
  return false;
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

// Whether SetTrackUIVolume and SetTrackUIPan tell the surfaces is not known: we do, which is
// harmless where the host did too.
void move_volume(const ReaperApi& host, MediaTrack* track, EditPath path, double volume,
                 IReaperControlSurface* own_surface) {
  double shown = volume;
  if (path == EditPath::ui && host.SetTrackUIVolume != nullptr) {
    shown = host.SetTrackUIVolume(track, volume, false, false, kFollowLikeTheMixer);
  } else if (path == EditPath::surface && host.CSurf_OnVolumeChangeEx != nullptr) {
    shown = host.CSurf_OnVolumeChangeEx(track, volume, false, kAllowGang);
  } else {
    host.SetMediaTrackInfo_Value(track, "D_VOL", volume);
  }
  tell_surfaces(host.CSurf_SetSurfaceVolume, track, shown, own_surface);
}

void move_pan(const ReaperApi& host, MediaTrack* track, EditPath path, double pan,
              IReaperControlSurface* own_surface) {
  double shown = pan;
  if (path == EditPath::ui && host.SetTrackUIPan != nullptr) {
    shown = host.SetTrackUIPan(track, pan, false, false, kFollowLikeTheMixer);
  } else if (path == EditPath::surface && host.CSurf_OnPanChangeEx != nullptr) {
    shown = host.CSurf_OnPanChangeEx(track, pan, false, kAllowGang);
  } else {
    host.SetMediaTrackInfo_Value(track, "D_PAN", pan);
  }
  tell_surfaces(host.CSurf_SetSurfacePan, track, shown, own_surface);
}

void finish_volume(const ReaperApi& host, ReaProject* project, MediaTrack* track, EditPath path,
                   double last, IReaperControlSurface* own_surface) {
  if (path == EditPath::ui && host.SetTrackUIVolume != nullptr) {
    const double held = held_value(host, track, true, last);
    const double stored = host.GetMediaTrackInfo_Value(track, "D_VOL");
    const double shown = host.SetTrackUIVolume(track, held, false, true, kFollowLikeTheMixer);
    restore_stored(host, track, "D_VOL", stored);
    tell_surfaces(host.CSurf_SetSurfaceVolume, track, shown, own_surface);
  } else if (path == EditPath::surface) {
    commit_surface_undo(host);
  }
  undo_point(host, project, "TALLYWICK: volume", kUndoMove);
}

void finish_pan(const ReaperApi& host, ReaProject* project, MediaTrack* track, EditPath path,
                double last, IReaperControlSurface* own_surface) {
  if (path == EditPath::ui && host.SetTrackUIPan != nullptr) {
    const double held = held_value(host, track, false, last);
    const double stored = host.GetMediaTrackInfo_Value(track, "D_PAN");
    const double shown = host.SetTrackUIPan(track, held, false, true, kFollowLikeTheMixer);
    restore_stored(host, track, "D_PAN", stored);
    tell_surfaces(host.CSurf_SetSurfacePan, track, shown, own_surface);
  } else if (path == EditPath::surface) {
    commit_surface_undo(host);
  }
  undo_point(host, project, "TALLYWICK: pan", kUndoMove);
}

// isend 1 ends the edit (and makes its point); the value it carries is the one the host holds.
void finish_send_volume(const ReaperApi& host, ReaProject* project, MediaTrack* track, int ui_index,
                        double last) {
  double volume = last;
  double pan = 0.0;
  if (host.GetTrackSendUIVolPan != nullptr)
    host.GetTrackSendUIVolPan(track, ui_index, &volume, &pan);
  if (host.SetTrackSendUIVol != nullptr) host.SetTrackSendUIVol(track, ui_index, volume, 1);
  undo_point(host, project, "TALLYWICK: send volume", kUndoTrackConfiguration);
}

void finish_send_pan(const ReaperApi& host, ReaProject* project, MediaTrack* track, int ui_index,
                     double last) {
  double volume = 0.0;
  double pan = last;
  if (host.GetTrackSendUIVolPan != nullptr)
    host.GetTrackSendUIVolPan(track, ui_index, &volume, &pan);
  if (host.SetTrackSendUIPan != nullptr) host.SetTrackSendUIPan(track, ui_index, pan, 1);
  undo_point(host, project, "TALLYWICK: send pan", kUndoTrackConfiguration);
}

void finish_fx_param(const ReaperApi& host, ReaProject* project, MediaTrack* track, int track_index,
                     int fx, int param) {
  // The end first: what it writes (a Touch envelope's last point) belongs in the point.
  if (host.TrackFX_EndParamEdit != nullptr) host.TrackFX_EndParamEdit(track, fx, param);
  undo_point(host, project, "TALLYWICK: FX parameter", kUndoFx, track_index);
}

namespace {

// I_AUTOMODE's range, and what automation_mode answers outside it.
constexpr int kModeUnknown = -1;
constexpr int kHighestMode = 5;
// 0.01 dB up, a change nobody hears; a silent track goes to -120 dB.
constexpr double kNudgeFactor = 1.0011519555381686;
constexpr double kNudgeFromSilence = 1e-6;

// The mode the track's automation is in: the global override's when there is one.
int automation_mode(const ReaperApi& host, int global_override, MediaTrack* track) {
  if (global_override >= 0) return global_override;
  const double mode = host.GetMediaTrackInfo_Value(track, "I_AUTOMODE");
  if (!(mode >= 0.0 && mode <= kHighestMode)) return kModeUnknown;
  return static_cast<int>(mode);
}

// `wanted` when it is the master or a track of `project`, else null. Only compared with the
// project's own handles: a track the host told of earlier may be gone.
MediaTrack* project_track(const ReaperApi& host, ReaProject* project, const MediaTrack* wanted) {
  if (wanted == nullptr) return nullptr;
  if (MediaTrack* const master = host.GetMasterTrack(project); master == wanted) return master;
  for (int index = 0, count = host.CountTracks(project); index < count; ++index) {
    if (MediaTrack* const track = host.GetTrack(project, index); track == wanted) return track;
  }
  return nullptr;
}

// A track of `project` in trim mode: `last_touched` when it is one (the host then names the track
// it already called last touched), else the master, else the first such track.
MediaTrack* trim_track(const ReaperApi& host, ReaProject* project, int global_override,
                       const MediaTrack* last_touched) {
  const auto in_trim = [&](MediaTrack* track) {
    return track != nullptr && automation_mode(host, global_override, track) == kAutomationTrim;
  };
  if (MediaTrack* const told = project_track(host, project, last_touched); in_trim(told)) {
    return told;
  }
  if (MediaTrack* const master = host.GetMasterTrack(project); in_trim(master)) return master;
  for (int index = 0, count = host.CountTracks(project); index < count; ++index) {
    if (MediaTrack* const track = host.GetTrack(project, index); in_trim(track)) return track;
  }
  return nullptr;
}

}  // namespace

bool restore_stored(const ReaperApi& host, MediaTrack* track, const char* key, double value) {
  const double kept = host.GetMediaTrackInfo_Value(track, key);
  if (std::bit_cast<std::uint64_t>(kept) == std::bit_cast<std::uint64_t>(value)) return false;
  host.SetMediaTrackInfo_Value(track, key, value);
  return true;
}

bool start_touch_polling(const ReaperApi& host, ReaProject* project, MediaTrack* moved,
                         const MediaTrack* last_touched) {
  if (host.CSurf_OnVolumeChangeEx == nullptr || host.CSurf_FlushUndo == nullptr ||
      host.GetPlayStateEx == nullptr || moved == nullptr) {
    return false;
  }
  const int play_state = host.GetPlayStateEx(project);
  if ((play_state & kPlayStatePlaying) == 0 || (play_state & kPlayStatePaused) != 0) return false;
  const int global_override =
      host.GetGlobalAutomationOverride != nullptr ? host.GetGlobalAutomationOverride() : -1;
  if (global_override == kAutomationOverrideBypass ||
      automation_mode(host, global_override, moved) != kAutomationTouch) {
    return false;
  }
  MediaTrack* const trim = trim_track(host, project, global_override, last_touched);
  if (trim == nullptr) return false;
  const double volume = host.GetMediaTrackInfo_Value(trim, "D_VOL");
  if (!(volume >= 0.0) || !std::isfinite(volume)) return false;
  const double nudged = volume > 0.0 ? volume * kNudgeFactor : kNudgeFromSilence;
  // Not the moved track's own setter: on a Touch track while it plays, the surface setter
  // writes the value into the envelope at once, and the held point committed below would make
  // that instant an undo point of its own, cutting the console's move in two. A trim track's
  // setter only changes its stored volume, which is put back exactly before the commit, so the
  // point holds no change and is not made, and the project stays as clean as it was.
  host.CSurf_OnVolumeChangeEx(trim, nudged, false, false);
  host.CSurf_OnVolumeChangeEx(trim, volume, false, false);
  // The surface setter may keep what it is given less precisely than the stored value holds, so
  // asking it for the old value need not give the old value back; a volume left a hair off is a
  // change of the project, which the setter's held point would commit (an undo point of its
  // own, and a project that needs saving).
  restore_stored(host, trim, "D_VOL", volume);
  commit_surface_undo(host);
  // The host now calls the trim track its last touched one (it tells the surfaces so). No
  // function of the host's table sets that track, so where the track it called so before is
  // not in trim mode, that cannot be put back.
  return true;
}

void commit_surface_undo(const ReaperApi& host) {
  if (host.CSurf_FlushUndo != nullptr) host.CSurf_FlushUndo(true);
}

bool edit_channel_switch(const ReaperApi& host, MediaTrack* track, const ControlKindInfo& kind,
                         std::int32_t value, IReaperControlSurface* own_surface) {
  if (kind.host_key == nullptr) return false;
  const double before = host.GetMediaTrackInfo_Value(track, kind.host_key);
  for (const ChannelSwitch& row : kChannelSwitches) {
    if (row.id != kind.id) continue;
    // Already as asked (solo in any of its modes counts as on): no edit, so no point for
    // nothing.
    const bool already =
        row.id == ControlId::solo ? (before != 0.0) == (value != 0) : before == value;
    if (already) return true;
    edit_switch(host, track, row, kind.host_key, value, own_surface);
    if (host.GetMediaTrackInfo_Value(track, kind.host_key) != before) {
      undo_point(host, nullptr, row.undo_description, kUndoTrackConfiguration);
    }
    return true;
  }
  if (kind.id != ControlId::main_send && kind.id != ControlId::automation) return false;
  if (before == value) return true;
  if (kind.id == ControlId::main_send) {
    // The host has no other setter for it.
    host.SetMediaTrackInfo_Value(track, kind.host_key, value);
  } else if (host.SetTrackAutomationMode != nullptr) {
    host.SetTrackAutomationMode(track, value);
  } else {
    host.SetMediaTrackInfo_Value(track, kind.host_key, value);
  }
  if (host.GetMediaTrackInfo_Value(track, kind.host_key) != before) {
    undo_point(
        host, nullptr,
        kind.id == ControlId::main_send ? "TALLYWICK: main send" : "TALLYWICK: automation mode",
        kUndoTrackConfiguration);
  }
  return true;
}

void edit_selection(const ReaperApi& host, std::int32_t track_index, MediaTrack* track,
                    std::int32_t value, IReaperControlSurface* own_surface) {
  if (value == 0) {
    if (!set_selected(host, track, false)) {
      tell_surfaces(host.CSurf_SetSurfaceSelected, track, false, own_surface);
    }
    return;
  }

  MediaTrack* const master = host.GetMasterTrack(nullptr);
  if (host.SetOnlyTrackSelected != nullptr) {
    // The host tells the surfaces of every track whose selection it changes.
    host.SetOnlyTrackSelected(track);
  } else {
    for (int index = 0, count = host.CountTracks(nullptr); index < count; ++index) {
      MediaTrack* const other = host.GetTrack(nullptr, index);
      if (other == nullptr) continue;
      const bool selected = other == track;
      if (flag(host, other, "I_SELECTED") == selected) continue;
      host.SetMediaTrackInfo_Value(other, "I_SELECTED", selected ? 1.0 : 0.0);
      tell_surfaces(host.CSurf_SetSurfaceSelected, other, selected, own_surface);
    }
  }
  // The master is selected exactly when it is the addressed track, whatever the host's
  // "select only" does with it.
  const bool master_selected = track_index == -1;
  if (master != nullptr && flag(host, master, "I_SELECTED") != master_selected &&
      !set_selected(host, master, master_selected)) {
    tell_surfaces(host.CSurf_SetSurfaceSelected, master, master_selected, own_surface);
  }
}

void mark_fx_edit(const ReaperApi& host, std::int32_t track_index, const char* description) {
  undo_point(host, nullptr, description, kUndoFx, track_index);
}

}  // namespace tallywick
