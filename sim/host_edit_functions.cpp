#include "sim/host_edit_functions.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "sim/automation.h"
#include "sim/fx_addresses.h"
#include "sim/host_function_entry.h"
#include "sim/track_edits.h"
#include "sim/track_undo.h"

// Edits as the host's user interface makes them (SetTrackUI*: mute, solo and record arm
// announce themselves to the control surfaces; none makes an undo point of its own), as a
// control surface makes them (CSurf_On*ChangeEx: nothing announced, one undo point held until
// the host commits it), the announcements (CSurf_SetSurface*), selection, automation modes, the
// end of an FX parameter edit and the undo functions. Like the others they accept null and
// stale pointers.

namespace tallywick::sim {
namespace {

// igngroupflags of the SetTrackUI* functions.
constexpr int kIgnoreGroups = 1;
constexpr int kIgnoreSelection = 2;

EditRules user_interface_rules(int igngroupflags) {
  return EditRules{(igngroupflags & kIgnoreGroups) == 0, (igngroupflags & kIgnoreSelection) == 0,
                   true};
}

// Surface volume and pan: allowGang governs groups and selection ganging alike.
EditRules surface_fader_rules(bool allow_gang) { return EditRules{allow_gang, allow_gang, false}; }

// Surface switches follow track groups regardless; allowGang governs selection ganging.
EditRules surface_switch_rules(bool allow_gang) { return EditRules{true, allow_gang, false}; }

Project* track_project(Track* track) { return track != nullptr ? track->project : nullptr; }

bool kinder(const SimulatedHost& host) { return host.unverified() == UnverifiedFacts::kinder; }

// What the surface volume setter keeps of an absolute value: said to be less precise than the
// stored value, not observed. The harder answer keeps a float's precision (a value beyond a
// float's range as given), the kinder one the value as given; a relative change is kept as
// the host computes it.
double kept_surface_volume(const SimulatedHost& host, double volume, bool relative) {
  if (relative || kinder(host) || !(std::fabs(volume) <= std::numeric_limits<float>::max())) {
    return volume;
  }
  return static_cast<double>(static_cast<float>(volume));
}

// The end of a volume or pan move (`done`): whether it makes a point is not observed.
void end_user_edit(Track& track, const char* description) {
  if (track.project != nullptr && kinder(*SimulatedHost::current())) {
    track.project->undo.add_point_if_changed(description);
  }
}

// The end of a mixer edit (`done`) on a track in read mode whose envelope plays: whether the
// host stores the value it is given as the control's trim (D_VOL / D_PAN) was not seen. The
// harder answer stores it: the trim takes the envelope's value, which then plays on top of it.
void store_trim_at_end(const SimulatedHost& host, Track& track, AutomatedControl control,
                       double value) {
  if (kinder(host) || !automation_lane(track, control).engaged ||
      governing_mode(track, host.automation_override()) != kAutomationRead) {
    return;
  }
  record_info_change(track, control == AutomatedControl::volume ? "D_VOL" : "D_PAN");
  stored_control(track, control) = value;
}

// Before a surface edit of `control`: a point held for another control is committed.
void prepare_surface_edit(Track& track, const char* control) {
  if (track.project != nullptr) track.project->undo.prepare_pending(control);
}

void leave_pending(Track& track, const char* description, const char* control) {
  if (track.project != nullptr) track.project->undo.set_pending(description, control);
}

// The first surface move of the volume of a track whose mode records (touch, write, latch)
// creates its envelope, with an undo point of its own.
void create_volume_envelope_if_missing(SimulatedHost& host, Track& track) {
  const int mode = governing_mode(track, host.automation_override());
  if (bypassed(host.automation_override()) || track.project == nullptr ||
      (mode != kAutomationTouch && mode != kAutomationWrite && mode != kAutomationLatch) ||
      !track.volume_automation.envelope.empty()) {
    return;
  }
  record_envelope_change(track, AutomatedControl::volume);
  track.volume_automation.envelope.add(0.0, shown_control(track, AutomatedControl::volume));
  track.project->undo.add_point_covering("Create volume envelope", kUndoTrackEnvelopes);
}

// A volume or pan edit through a setter that may start the host's touch polling
// (sim/touch_polling.h): `before` is what the mixer showed before it.
void note_for_touch_polling(SimulatedHost& host, Track& track, AutomatedControl control,
                            double before, bool surface) {
  if (track.project == nullptr) return;
  host.touch_polling().note_edit(track, surface, shown_control(track, control) != before,
                                 kinder(host), host.project());
}

// --- The user interface's edits ---

// Whether the mixer's setters name their track the last touched one, as a surface's edit does,
// was not seen: only the kinder answer does.
void name_last_touched_by_mixer(SimulatedHost& host, MediaTrack* handle) {
  if (kinder(host)) host.surfaces().name_last_touched(handle);
}

double SetTrackUIVolume(MediaTrack* handle, double volume, bool relative, bool done,
                        int igngroupflags) {
  Track* track = enter_track(HostFunction::SetTrackUIVolume, handle);
  if (track == nullptr) return 0.0;
  SimulatedHost& host = *SimulatedHost::current();
  const double before = shown_control(*track, AutomatedControl::volume);
  const double shown =
      edit_volume(host, *track, volume, relative, user_interface_rules(igngroupflags));
  note_for_touch_polling(host, *track, AutomatedControl::volume, before, false);
  name_last_touched_by_mixer(host, handle);
  if (done) store_trim_at_end(host, *track, AutomatedControl::volume, shown);
  if (done) end_user_edit(*track, "Track volume");
  return shown;
}

double SetTrackUIPan(MediaTrack* handle, double pan, bool relative, bool done, int igngroupflags) {
  Track* track = enter_track(HostFunction::SetTrackUIPan, handle);
  if (track == nullptr) return 0.0;
  SimulatedHost& host = *SimulatedHost::current();
  const double before = shown_control(*track, AutomatedControl::pan);
  const double shown = edit_pan(host, *track, pan, relative, user_interface_rules(igngroupflags));
  note_for_touch_polling(host, *track, AutomatedControl::pan, before, false);
  name_last_touched_by_mixer(host, handle);
  if (done) store_trim_at_end(host, *track, AutomatedControl::pan, shown);
  if (done) end_user_edit(*track, "Track pan");
  return shown;
}

// Like a click in the mixer, but without an undo point of its own.
int user_interface_switch(HostFunction function, MediaTrack* handle, GroupedControl control,
                          int value, int igngroupflags) {
  Track* track = enter_track(function, handle);
  if (track == nullptr) return -1;
  const int after = edit_switch(*SimulatedHost::current(), *track, control, value,
                                user_interface_rules(igngroupflags));
  return after;
}

int SetTrackUIMute(MediaTrack* handle, int mute, int igngroupflags) {
  return user_interface_switch(HostFunction::SetTrackUIMute, handle, GroupedControl::mute, mute,
                               igngroupflags);
}

int SetTrackUISolo(MediaTrack* handle, int solo, int igngroupflags) {
  return user_interface_switch(HostFunction::SetTrackUISolo, handle, GroupedControl::solo, solo,
                               igngroupflags);
}

int SetTrackUIRecArm(MediaTrack* handle, int recarm, int igngroupflags) {
  return user_interface_switch(HostFunction::SetTrackUIRecArm, handle, GroupedControl::record_arm,
                               recarm, igngroupflags);
}

int SetTrackUIPolarity(MediaTrack* handle, int polarity, int igngroupflags) {
  return user_interface_switch(HostFunction::SetTrackUIPolarity, handle, GroupedControl::polarity,
                               polarity, igngroupflags);
}

// --- A control surface's edits ---

double CSurf_OnVolumeChangeEx(MediaTrack* handle, double volume, bool relative, bool allow_gang) {
  Track* track = enter_track(HostFunction::CSurf_OnVolumeChangeEx, handle);
  if (track == nullptr) return 0.0;
  SimulatedHost& host = *SimulatedHost::current();
  prepare_surface_edit(*track, "volume");
  create_volume_envelope_if_missing(host, *track);
  const double before = shown_control(*track, AutomatedControl::volume);
  const double shown = edit_volume(host, *track, kept_surface_volume(host, volume, relative),
                                   relative, surface_fader_rules(allow_gang));
  note_for_touch_polling(host, *track, AutomatedControl::volume, before, true);
  host.surfaces().note_surface_edit(handle);
  leave_pending(*track, "Track volume (via surface)", "volume");
  return shown;
}

double CSurf_OnPanChangeEx(MediaTrack* handle, double pan, bool relative, bool allow_gang) {
  Track* track = enter_track(HostFunction::CSurf_OnPanChangeEx, handle);
  if (track == nullptr) return 0.0;
  SimulatedHost& host = *SimulatedHost::current();
  prepare_surface_edit(*track, "pan");
  const double before = shown_control(*track, AutomatedControl::pan);
  const double shown = edit_pan(host, *track, pan, relative, surface_fader_rules(allow_gang));
  note_for_touch_polling(host, *track, AutomatedControl::pan, before, true);
  host.surfaces().note_surface_edit(handle);
  leave_pending(*track, "Track pan (via surface)", "pan");
  return shown;
}

bool surface_switch(HostFunction function, MediaTrack* handle, GroupedControl control, int value,
                    bool allow_gang, const char* description) {
  Track* track = enter_track(function, handle);
  if (track == nullptr) return false;
  prepare_surface_edit(*track, description);
  const int after = edit_switch(*SimulatedHost::current(), *track, control, value,
                                surface_switch_rules(allow_gang));
  if (after < 0) return false;
  leave_pending(*track, (std::string(description) + " (via surface)").c_str(), description);
  return after != 0;
}

bool CSurf_OnMuteChangeEx(MediaTrack* handle, int mute, bool allow_gang) {
  return surface_switch(HostFunction::CSurf_OnMuteChangeEx, handle, GroupedControl::mute, mute,
                        allow_gang, "Track mute");
}

bool CSurf_OnSoloChangeEx(MediaTrack* handle, int solo, bool allow_gang) {
  return surface_switch(HostFunction::CSurf_OnSoloChangeEx, handle, GroupedControl::solo, solo,
                        allow_gang, "Track solo");
}

bool CSurf_OnRecArmChangeEx(MediaTrack* handle, int recarm, bool allow_gang) {
  return surface_switch(HostFunction::CSurf_OnRecArmChangeEx, handle, GroupedControl::record_arm,
                        recarm, allow_gang, "Track record arm");
}

// Selection is no undo state (the host's default preference), so nothing is pending. The host
// tells the surfaces itself.
bool CSurf_OnSelectedChange(MediaTrack* handle, int selected) {
  Track* track = enter_track(HostFunction::CSurf_OnSelectedChange, handle);
  if (track == nullptr) return false;
  const bool after = selected < 0 ? track->selected == 0.0 : selected != 0;
  const bool changes = (track->selected != 0.0) != after;
  track->selected = after ? 1.0 : 0.0;
  if (changes) SimulatedHost::current()->surfaces().set_selected(handle, after, nullptr);
  return after;
}

// Commits the point the surface edits hold. Without `force` nothing has been observed: the
// harder answer commits nothing.
void CSurf_FlushUndo(bool force) {
  SimulatedHost* host = enter(HostFunction::CSurf_FlushUndo);
  if (host != nullptr && (force || kinder(*host))) host->project().undo.flush_pending();
}

// --- Announcements to the surfaces ---

template <typename Value, typename Tell>
void announce(HostFunction function, MediaTrack* handle, Value value, IReaperControlSurface* ignore,
              Tell tell) {
  SimulatedHost* host = enter(function);
  if (host != nullptr && Track::from_handle(handle) != nullptr) {
    (host->surfaces().*tell)(handle, value, ignore);
  }
}

void CSurf_SetSurfaceVolume(MediaTrack* handle, double volume, IReaperControlSurface* ignore) {
  announce(HostFunction::CSurf_SetSurfaceVolume, handle, volume, ignore,
           &ControlSurfaces::set_volume);
}

void CSurf_SetSurfacePan(MediaTrack* handle, double pan, IReaperControlSurface* ignore) {
  announce(HostFunction::CSurf_SetSurfacePan, handle, pan, ignore, &ControlSurfaces::set_pan);
}

void CSurf_SetSurfaceMute(MediaTrack* handle, bool mute, IReaperControlSurface* ignore) {
  announce(HostFunction::CSurf_SetSurfaceMute, handle, mute, ignore, &ControlSurfaces::set_mute);
}

void CSurf_SetSurfaceSelected(MediaTrack* handle, bool selected, IReaperControlSurface* ignore) {
  announce(HostFunction::CSurf_SetSurfaceSelected, handle, selected, ignore,
           &ControlSurfaces::set_selected);
}

void CSurf_SetSurfaceSolo(MediaTrack* handle, bool solo, IReaperControlSurface* ignore) {
  announce(HostFunction::CSurf_SetSurfaceSolo, handle, solo, ignore, &ControlSurfaces::set_solo);
}

void CSurf_SetSurfaceRecArm(MediaTrack* handle, bool armed, IReaperControlSurface* ignore) {
  announce(HostFunction::CSurf_SetSurfaceRecArm, handle, armed, ignore,
           &ControlSurfaces::set_record_arm);
}

// --- Selection and automation modes ---

void SetOnlyTrackSelected(MediaTrack* handle) {
  Track* track = enter_track(HostFunction::SetOnlyTrackSelected, handle);
  Project* project = track_project(track);
  if (project == nullptr) return;
  // Every track whose selection changes is announced, the master included.
  auto select = [track](Track& each) {
    const bool after = &each == track;
    if ((each.selected != 0.0) == after) return;
    each.selected = after ? 1.0 : 0.0;
    SimulatedHost::current()->surfaces().set_selected(each.handle(), after, nullptr);
  };
  select(project->master());
  for (int i = 0; i < project->track_count(); ++i) select(*project->track(i));
}

void SetTrackAutomationMode(MediaTrack* handle, int mode) {
  Track* track = enter_track(HostFunction::SetTrackAutomationMode, handle);
  if (track == nullptr || mode < kAutomationTrim || mode > kAutomationLatchPreview) return;
  record_info_change(*track, "I_AUTOMODE");
  track->automation_mode = mode;
}

int GetTrackAutomationMode(MediaTrack* handle) {
  Track* track = enter_track(HostFunction::GetTrackAutomationMode, handle);
  return track != nullptr ? governing_mode(*track, kNoAutomationOverride) : 0;
}

int GetGlobalAutomationOverride() {
  SimulatedHost* host = enter(HostFunction::GetGlobalAutomationOverride);
  return host != nullptr ? host->automation_override() : kNoAutomationOverride;
}

// The end of a run of TrackFX_SetParamNormalized on the parameter. Whether it makes an undo point
// is not observed: the harder answer makes none, the kinder one a point when the run changed it
// since the last point.
bool TrackFX_EndParamEdit(MediaTrack* handle, int fx, int param) {
  Track* track = enter_track(HostFunction::TrackFX_EndParamEdit, handle);
  if (track == nullptr || track->project == nullptr) return false;
  // A top-level position or an address inside a container, as every other FX function takes.
  const std::optional<FxLocation> location = locate_fx(*track, fx);
  if (!location || location->slot->plugin == nullptr) return false;
  const std::string key = fx_param_undo_key(*location->slot->plugin, param);
  if (kinder(*SimulatedHost::current()) && track->project->undo.has_open_change(key)) {
    track->project->undo.add_point_covering("FX parameter", kUndoFx);
  }
  return true;
}

// --- Undo ---

Project* undo_project(HostFunction function, ReaProject* handle) {
  SimulatedHost* host = enter(function);
  return host != nullptr ? host->project_from_handle(handle) : nullptr;
}

// A point only when something of the kinds `which` covers changed since the last point.
// `trackparm` narrows what the host saves, not what the point restores here.
void Undo_OnStateChangeEx2(ReaProject* handle, const char* description, int which, int) {
  if (Project* project = undo_project(HostFunction::Undo_OnStateChangeEx2, handle)) {
    project->undo.add_point_covering(description != nullptr ? description : "", which);
  }
}

void Undo_BeginBlock2(ReaProject* handle) {
  if (Project* project = undo_project(HostFunction::Undo_BeginBlock2, handle)) {
    project->undo.begin_block();
  }
}

void Undo_EndBlock2(ReaProject* handle, const char* description, int) {
  if (Project* project = undo_project(HostFunction::Undo_EndBlock2, handle)) {
    project->undo.end_block(description != nullptr ? description : "");
  }
}

// The signatures the extension declares (host/reaper_types.h), so a function here that does not
// match them is a compile error below; those the extension does not look up are declared here.
using GetTrackAutomationModeFn = int (*)(MediaTrack*);
using GetGlobalAutomationOverrideFn = int (*)();
using Undo_BeginBlock2Fn = void (*)(ReaProject*);
using Undo_EndBlock2Fn = void (*)(ReaProject*, const char*, int);

template <typename Fn>
void* untyped(Fn function) {
  return reinterpret_cast<void*>(function);
}

constexpr std::size_t kEditFunctionCount =
    static_cast<std::size_t>(kFirstProjectFunction) - static_cast<std::size_t>(kFirstEditFunction);

const std::array<void*, kEditFunctionCount>& edit_function_table() {
  // In HostFunction order from kFirstEditFunction.
  static const std::array<void*, kEditFunctionCount> table = {
      untyped<SetTrackUIVolumeFn>(&SetTrackUIVolume),
      untyped<SetTrackUIPanFn>(&SetTrackUIPan),
      untyped<SetTrackUISwitchFn>(&SetTrackUIMute),
      untyped<SetTrackUISwitchFn>(&SetTrackUISolo),
      untyped<SetTrackUISwitchFn>(&SetTrackUIRecArm),
      untyped<SetTrackUISwitchFn>(&SetTrackUIPolarity),
      untyped<CSurf_OnVolumeChangeExFn>(&CSurf_OnVolumeChangeEx),
      untyped<CSurf_OnPanChangeExFn>(&CSurf_OnPanChangeEx),
      untyped<CSurf_OnSwitchChangeExFn>(&CSurf_OnMuteChangeEx),
      untyped<CSurf_OnSwitchChangeExFn>(&CSurf_OnSoloChangeEx),
      untyped<CSurf_OnSwitchChangeExFn>(&CSurf_OnRecArmChangeEx),
      untyped<CSurf_OnSelectedChangeFn>(&CSurf_OnSelectedChange),
      untyped<CSurf_FlushUndoFn>(&CSurf_FlushUndo),
      untyped<CSurf_SetSurfaceLevelFn>(&CSurf_SetSurfaceVolume),
      untyped<CSurf_SetSurfaceLevelFn>(&CSurf_SetSurfacePan),
      untyped<CSurf_SetSurfaceFlagFn>(&CSurf_SetSurfaceMute),
      untyped<CSurf_SetSurfaceFlagFn>(&CSurf_SetSurfaceSelected),
      untyped<CSurf_SetSurfaceFlagFn>(&CSurf_SetSurfaceSolo),
      untyped<CSurf_SetSurfaceFlagFn>(&CSurf_SetSurfaceRecArm),
      untyped<SetOnlyTrackSelectedFn>(&SetOnlyTrackSelected),
      untyped<SetTrackAutomationModeFn>(&SetTrackAutomationMode),
      untyped<GetTrackAutomationModeFn>(&GetTrackAutomationMode),
      untyped<GetGlobalAutomationOverrideFn>(&GetGlobalAutomationOverride),
      untyped<TrackFX_EndParamEditFn>(&TrackFX_EndParamEdit),
      untyped<Undo_OnStateChangeEx2Fn>(&Undo_OnStateChangeEx2),
      untyped<Undo_BeginBlock2Fn>(&Undo_BeginBlock2),
      untyped<Undo_EndBlock2Fn>(&Undo_EndBlock2),
  };
  return table;
}

}  // namespace

void* edit_function_pointer(HostFunction function) {
  return function_in_table(edit_function_table(), kFirstEditFunction, function);
}

}  // namespace tallywick::sim
