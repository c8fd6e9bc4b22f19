/*
 * Implements the callable side of the simulated host for projects, tracks, sends, FX and messages,
 * and hands the functions out as untyped pointers. A call first resolves the running host or the
 * track handle through enter or enter_track under its own HostFunction, then works directly on the
 * Project, Track, send or FxSlot it finds. The send and FX setters describe a change by two
 * closures, one that puts the old value back and one that tells whether the value still differs.
 * Those closures run later, so they look their target up again instead of keeping a pointer to the
 * value. host_function_pointer is the way in and sends each part of the enum to the table that
 * holds it.
 */
#include "sim/host_functions.h"
#include "sim/extension_state_functions.h"
#include "sim/project_tab_functions.h"
#include "sim/track_group_functions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/automation.h"
#include "sim/fx_addresses.h"
#include "sim/fx_container.h"
#include "sim/fx_slot_params.h"
#include "sim/host_edit_functions.h"
#include "sim/host_function_entry.h"
#include "sim/simulated_host.h"
#include "sim/track_audio.h"
#include "sim/track_undo.h"

// The C functions the simulated host hands out. Like REAPER's, they accept null and stale
// pointers and out-of-range indices and answer false, 0 or null; out-parameters may be null.
// Writes record undo changes (sim/undo_history.h); of these functions only the send edits that
// end an edit (isend 1, or -1 when it changes the value), ToggleTrackSendUIMute and the undo
// command make undo points.

namespace tallywick::sim {
namespace {

// Copies as much of the text as fits and terminates it: "Drums" into a buffer of 4 gives "Dru". A
// shortened copy still answers true; false means there was no usable buffer.
bool copy_text(std::string_view text, char* buf, int buf_size) {
  if (buf == nullptr || buf_size <= 0) {
    return false;
  }
  // One byte is kept for the terminator, so a buffer of size 1 receives an empty string.
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(buf_size - 1));
  std::memcpy(buf, text.data(), length);
  buf[length] = '\0';
  return true;
}

// Lets callers pass null for results they don't want. T is deduced from both arguments, so the
// pointer and the value must have the same type or the call doesn't compile.
template <typename T>
void store(T* out, T value) {
  if (out != nullptr) {
    *out = value;
  }
}

// Converting a double outside the range of int is undefined in C++, so the limits are tested
// before the cast. Inside the range the fraction is dropped toward zero: 3.9 gives 3, -3.9 gives
// -3, and 1e12 gives INT_MAX.
int saturate_to_int(double value) {
  // NaN compares false with both limits and would reach the cast, so it is handled first.
  if (std::isnan(value)) {
    return 0;
  }
  if (value <= static_cast<double>(INT_MIN)) {
    return INT_MIN;
  }
  if (value >= static_cast<double>(INT_MAX)) {
    return INT_MAX;
  }
  return static_cast<int>(value);
}

// What the host stores for a value written to `key`: booleans become 0/1, integer keys are
// truncated (saturating), doubles are kept.
double stored_info_value(std::string_view key, double value) {
  // NaN != 0.0 is true, so without the isnan test NaN would be stored as 1. Any other nonzero
  // value counts as true: 0.5 becomes 1.
  if (key.starts_with("B_")) {
    return !std::isnan(value) && value != 0.0 ? 1.0 : 0.0;
  }
  if (key.starts_with("I_")) {
    return saturate_to_int(value);
  }
  return value;
}

// A send as the "UI" functions index them: hardware outputs first, then sends.
struct UiSend {
  // The three pointers lead into the track's own send or output entry, so writing through them
  // changes the track. They hold only while that entry stays where it is, which is why each use
  // fills a new UiSend; the name is a copy.
  double* volume = nullptr;
  double* pan = nullptr;
  bool* mute = nullptr;
  std::string name;
};

// With 2 hardware outputs and 3 sends, indices 0 and 1 are the outputs, 2 to 4 are sends 0 to 2,
// and 5 answers false. On false, `out` is left as it was.
bool ui_send(Track* track, int ui_index, UiSend& out) {
  if (track == nullptr || ui_index < 0) {
    return false;
  }
  const auto index = static_cast<std::size_t>(ui_index);
  const std::size_t hardware = track->hardware_outputs.size();
  if (index < hardware) {
    HardwareOutput& output = track->hardware_outputs[index];
    out = UiSend{&output.volume, &output.pan, &output.mute, output.name};
    return true;
  }
  // The unsigned subtraction can't wrap, because an index below `hardware` has already returned
  // above.
  if (index - hardware < track->sends.size()) {
    Send& send = track->sends[index - hardware];
    // A send without a destination is still a valid send; it just has an empty name.
    out = UiSend{&send.volume, &send.pan, &send.mute,
                 send.destination != nullptr ? send.destination->display_name() : std::string()};
    return true;
  }
  return false;
}

// The slot at FX address `fx`: a top-level position or an address inside a container
// (sim/fx_addresses.h).
FxSlot* fx_slot(Track* track, int fx) {
  if (track == nullptr) return nullptr;
  const std::optional<FxLocation> location = locate_fx(*track, fx);
  // A slot without a plug-in is treated as no slot. Callers rely on this and use slot->plugin
  // without testing it.
  if (!location || location->slot->plugin == nullptr) return nullptr;
  return location->slot;
}

// For callers that need just the plug-in and neither the slot nor the track. The pointer stays
// owned by the slot.
FxPlugin* fx_plugin(HostFunction function, MediaTrack* handle, int fx) {
  FxSlot* slot = fx_slot(enter_track(function, handle), fx);
  return slot != nullptr ? slot->plugin.get() : nullptr;
}

// std::clamp would let NaN through, since NaN compares false with both bounds, so it becomes 0
// here. Otherwise 1.3 gives 1 and -0.2 gives 0.
double clamp_normalized(double value) {
  return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

// An empty `part` is found in any text that is not itself empty.
bool contains_ignoring_case(std::string_view text, std::string_view part) {
  const auto found =
      std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        // std::tolower is undefined for negative values other than EOF, and char may be signed,
        // hence the casts for bytes above 127.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  return found != text.end();
}

// The slot still holding `plugin` at `fx` on `track`, or null (the FX was removed or moved).
FxSlot* same_slot(Track* track, int fx, const FxPlugin* plugin) {
  // Must come before fx_slot, which dereferences the track: undo closures can run after the track
  // has been deleted.
  if (!Track::is_live(track)) return nullptr;
  FxSlot* slot = fx_slot(track, fx);
  // The address alone is not enough, since another FX may have taken the position. Comparing
  // plug-in pointers keeps an old value from being written into a different FX.
  return slot != nullptr && slot->plugin.get() == plugin ? slot : nullptr;
}

// Records the change of an FX slot under `key`: `restore` runs on the slot if it still holds
// the plug-in.
// `differs` tells whether the slot's value is no longer the one `restore` puts back.
void record_fx_change(Track& track, int fx, const FxSlot& slot, std::string key,
                      const std::string& what, std::function<void(FxSlot&)> restore,
                      std::function<bool(const FxSlot&)> differs) {
  // Kept to recognise the plug-in later. The closures compare this pointer and reach the plug-in
  // itself through the slot they find.
  const FxPlugin* plugin = slot.plugin.get();
  // While a change under this key is open, later writes add nothing, so the first old value is the
  // one restored: moving a parameter from 0.2 to 0.3 and then 0.5 goes back to 0.2. A track
  // without a project has no undo history to record into.
  if (track.project == nullptr || track.project->undo.has_open_change(key)) return;
  // The label counts FX from 1, so the FX at address 0 appears as "FX 1 enabled". The closures own
  // their copies of `restore` and `differs`, and must themselves capture values, not references to
  // the caller's locals.
  record_track_change(
      track, std::move(key), "FX " + std::to_string(fx + 1) + " " + what,
      [track = &track, fx, plugin, restore = std::move(restore)] {
        if (FxSlot* current = same_slot(track, fx, plugin)) restore(*current);
      },
      kUndoFx,
      [track = &track, fx, plugin, differs = std::move(differs)] {
        const FxSlot* current = same_slot(track, fx, plugin);
        return current != nullptr && differs(*current);
      });
}

// Built from the plug-in object and not from its position, so the same value of two FX on a track
// gets two keys. `what` keeps the values of one plug-in apart.
std::string fx_key(const FxSlot& slot, const std::string& what) {
  return "fx " + object_key(slot.plugin.get()) + " " + what;
}

// A snapshot of the plug-in's own parameters, taken before a write whose effect on them can't be
// told from its arguments. It goes to record_params_changed_since afterwards.
std::vector<double> plugin_params(const FxSlot& slot) {
  std::vector<double> values;
  for (int i = 0; i < slot.plugin->param_count(); ++i) {
    values.push_back(slot.plugin->param_normalized(i));
  }
  return values;
}

// After a write that may have changed any of the plug-in's parameters (`before` held their
// values): each changed one records its change.
void record_params_changed_since(Track& track, int fx, const FxSlot& slot,
                                 const std::vector<double>& before_values) {
  // The write may have changed the number of parameters. Only indices present both before and
  // after can be compared, so the smaller count is the limit.
  const int count = std::min(slot.plugin->param_count(), static_cast<int>(before_values.size()));
  for (int param = 0; param < count; ++param) {
    const double before = before_values[static_cast<std::size_t>(param)];
    // An exact comparison is right here: the question is whether the value moved at all, not by
    // how much.
    if (slot.plugin->param_normalized(param) == before) continue;
    // The key is the one TrackFX_SetParamNormalized uses, so an EQ write and a direct write to the
    // same parameter count as the same change. Recording after the write works because `before`
    // comes from the snapshot.
    record_fx_change(
        track, fx, slot, fx_param_undo_key(*slot.plugin, param), slot.plugin->param_name(param),
        [param, before](FxSlot& current) {
          // The parameter count is tested again when the closure runs, since it may have shrunk
          // since the recording.
          if (param < current.plugin->param_count()) {
            current.plugin->set_param_normalized(param, before);
          }
        },
        [param, before](const FxSlot& current) {
          return param < current.plugin->param_count() &&
                 current.plugin->param_normalized(param) != before;
        });
  }
}

// --- Projects and tracks ---

ReaProject* EnumProjects(int idx, char* fn_out, int fn_out_size) {
  // Index -1 asks for the host's current project, other values for the project at that index. The
  // result of copying the file name is ignored, so a caller passing no buffer still gets the
  // handle.
  SimulatedHost* host = enter(HostFunction::EnumProjects);
  if (host == nullptr) return nullptr;
  Project* project = idx == -1 ? &host->project() : host->project(idx);
  if (project == nullptr) return nullptr;
  copy_text(project->file_name, fn_out, fn_out_size);
  return project->handle();
}

// Answers 0 both for an empty project and for a handle that leads to no project; the caller can't
// tell them apart.
int CountTracks(ReaProject* handle) {
  SimulatedHost* host = enter(HostFunction::CountTracks);
  Project* project = host != nullptr ? host->project_from_handle(handle) : nullptr;
  return project != nullptr ? project->track_count() : 0;
}

MediaTrack* GetTrack(ReaProject* handle, int index) {
  SimulatedHost* host = enter(HostFunction::GetTrack);
  Project* project = host != nullptr ? host->project_from_handle(handle) : nullptr;
  Track* track = project != nullptr ? project->track(index) : nullptr;
  return track != nullptr ? track->handle() : nullptr;
}

MediaTrack* GetMasterTrack(ReaProject* handle) {
  SimulatedHost* host = enter(HostFunction::GetMasterTrack);
  Project* project = host != nullptr ? host->project_from_handle(handle) : nullptr;
  return project != nullptr ? project->master().handle() : nullptr;
}

bool GetTrackName(MediaTrack* handle, char* buf, int buf_size) {
  Track* track = enter_track(HostFunction::GetTrackName, handle);
  // False means either that the track is not there or that the buffer can't hold even a
  // terminator.
  return track != nullptr && copy_text(track->display_name(), buf, buf_size);
}

double GetMediaTrackInfo_Value(MediaTrack* handle, const char* key) {
  Track* track = enter_track(HostFunction::GetMediaTrackInfo_Value, handle);
  if (track == nullptr || key == nullptr) return 0.0;
  const std::string_view name = key;
  // The fields that info_field knows come first. The colour and the track number are kept outside
  // it and need the branches below, and an unknown key reads as 0, just like a field holding 0.
  if (double* value = track->info_field(name)) return *value;
  if (name == "I_CUSTOMCOLOR") return track->color;
  // Track indices are stored from 0 but reported from 1, so the first track answers 1. The master
  // answers -1.
  if (name == "IP_TRACKNUMBER") return track->is_master ? -1.0 : track->index + 1.0;
  return 0.0;
}

// A raw write: the stored value only (no automation, groups, surfaces or undo point).
bool SetMediaTrackInfo_Value(MediaTrack* handle, const char* key, double value) {
  Track* track = enter_track(HostFunction::SetMediaTrackInfo_Value, handle);
  if (track == nullptr || key == nullptr) return false;
  const std::string_view name = key;
  if (double* field = track->info_field(name)) {
    // Comes before the assignment, while the field still holds the value that undo has to put
    // back.
    record_info_change(*track, name);
    *field = stored_info_value(name, value);
    return true;
  }
  // The colour is not reached through info_field, so it is recorded and converted here. It is an
  // int, so a fraction is dropped and a value out of range saturates.
  if (name == "I_CUSTOMCOLOR") {
    record_info_change(*track, name);
    track->color = saturate_to_int(value);
    return true;
  }
  // The read function also answers IP_TRACKNUMBER, but there is no branch for writing it here.
  return false;
}

bool GetTrackUIVolPan(MediaTrack* handle, double* volume, double* pan) {
  Track* track = enter_track(HostFunction::GetTrackUIVolPan, handle);
  if (track == nullptr) return false;
  // The values come from shown_control, not straight from the stored fields as in
  // GetMediaTrackInfo_Value, so the two functions may answer differently for one track.
  store(volume, shown_control(*track, AutomatedControl::volume));
  store(pan, shown_control(*track, AutomatedControl::pan));
  return true;
}

double Track_GetPeakInfo(MediaTrack* handle, int channel) {
  Track* track = enter_track(HostFunction::Track_GetPeakInfo, handle);
  // Channel 0 is left and 1 is right; any other channel reads as silence.
  if (track == nullptr || channel < 0 || channel > 1) return 0.0;
  // The peak is worked out on request for the host clock's present time, so the answer depends on
  // when the call is made.
  const StereoPeak peak = render_track(*track, SimulatedHost::current()->clock().now());
  return channel == 0 ? peak.left : peak.right;
}

double GetSetProjectInfo(ReaProject* handle, const char* key, double value, bool is_set) {
  SimulatedHost* host = enter(HostFunction::GetSetProjectInfo);
  Project* project = host != nullptr ? host->project_from_handle(handle) : nullptr;
  if (project == nullptr || key == nullptr) return 0.0;
  // A write accepts any key and creates it when it is new, without recording an undo change. The
  // value is returned as given.
  if (is_set) {
    project->info[key] = value;
    return value;
  }
  // Uses find and not the [] operator, so that asking for an unknown key leaves no entry behind.
  const auto found = project->info.find(std::string_view(key));
  return found != project->info.end() ? found->second : 0.0;
}

bool GetAudioDeviceInfo(const char* attribute, char* buf, int buf_size) {
  SimulatedHost* host = enter(HostFunction::GetAudioDeviceInfo);
  if (host == nullptr || attribute == nullptr) return false;
  const auto found = host->audio_device().find(std::string_view(attribute));
  if (found == host->audio_device().end()) return false;
  // The answer tells whether the attribute exists, not whether the text was copied: a null buffer
  // still gives true.
  copy_text(found->second, buf, buf_size);
  return true;
}

void Main_OnCommand(int command, int flag) {
  if (SimulatedHost* host = enter(HostFunction::Main_OnCommand)) {
    host->run_command(command, flag);
  }
}

int GetPlayStateEx(ReaProject* handle) {
  SimulatedHost* host = enter(HostFunction::GetPlayStateEx);
  Project* project = host != nullptr ? host->project_from_handle(handle) : nullptr;
  return project != nullptr ? project->play_state : 0;
}

int GetTrackColor(MediaTrack* handle) {
  Track* track = enter_track(HostFunction::GetTrackColor, handle);
  // The same field that GetMediaTrackInfo_Value reports under I_CUSTOMCOLOR.
  return track != nullptr ? track->color : 0;
}

void ColorFromNative(int native, int* r, int* g, int* b) {
  // The result is not needed, because the conversion uses no host state and gives the same answer
  // without a host.
  enter(HostFunction::ColorFromNative);
  // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8040 gives 255, 128 and 64.
  // Higher bits are masked away.
  store(r, (native >> 16) & 0xFF);
  store(g, (native >> 8) & 0xFF);
  store(b, native & 0xFF);
}

// --- Sends ---

int GetTrackNumSends(MediaTrack* handle, int category) {
  Track* track = enter_track(HostFunction::GetTrackNumSends, handle);
  if (track == nullptr) return 0;
  // A negative category counts receives, 0 counts sends and a positive one counts hardware
  // outputs. Receives are stored with the tracks that send them, so the project has to look for
  // them, and a track without a project has none.
  if (category < 0) {
    return track->project != nullptr ? static_cast<int>(track->project->receives_of(*track).size())
                                     : 0;
  }
  return static_cast<int>(category == 0 ? track->sends.size() : track->hardware_outputs.size());
}

// Hardware outputs come before sends in send_index, unlike in GetSetTrackSendInfo, where the
// category chooses the list. The out-parameters stay untouched when the index is not valid.
bool GetTrackSendUIVolPan(MediaTrack* handle, int send_index, double* volume, double* pan) {
  UiSend send;
  if (!ui_send(enter_track(HostFunction::GetTrackSendUIVolPan, handle), send_index, send)) {
    return false;
  }
  store(volume, *send.volume);
  store(pan, *send.pan);
  return true;
}

bool GetTrackSendUIMute(MediaTrack* handle, int send_index, bool* mute) {
  UiSend send;
  if (!ui_send(enter_track(HostFunction::GetTrackSendUIMute, handle), send_index, send)) {
    return false;
  }
  store(mute, *send.mute);
  return true;
}

bool GetTrackSendName(MediaTrack* handle, int send_index, char* buf, int buf_size) {
  UiSend send;
  // A send without a destination copies an empty name and still answers true.
  return ui_send(enter_track(HostFunction::GetTrackSendName, handle), send_index, send) &&
         copy_text(send.name, buf, buf_size);
}

// Before a write to one value of UI send `send_index`; `field` picks it out again.
template <typename T>
void record_send_change(Track& track, int send_index, const char* what, T UiSend::*field) {
  // Serves to read the old value and the name for the label. The pointers in it are not captured;
  // the closures keep the index and the member pointer and resolve them again.
  UiSend send;
  if (!ui_send(&track, send_index, send)) return;
  // The key joins the track, the UI index and the field, so the volume and the pan of one send are
  // separate changes.
  record_track_change(
      track, object_key(&track) + " send " + std::to_string(send_index) + " " + what,
      "send " + send.name + " " + what,
      [track = &track, send_index, field, before = *(send.*field)] {
        UiSend current;
        // Liveness is tested first because ui_send reads the track's lists. If the send is no
        // longer there, nothing is restored.
        if (Track::is_live(track) && ui_send(track, send_index, current)) {
          *(current.*field) = before;
        }
      },
      kUndoTrackConfiguration,
      [track = &track, send_index, field, before = *(send.*field)] {
        UiSend current;
        return Track::is_live(track) && ui_send(track, send_index, current) &&
               *(current.*field) != before;
      });
}

// isend 0: a move that goes on (the value, no point); 1: the end of the edit, which sets nothing
// and makes one point of every change since the last; -1: an edit of its own (a reset), a point
// when the value changed.
template <typename T>
bool edit_send(Track* track, int send_index, T value, int isend, const char* what,
               T* UiSend::*field, const char* description) {
  UiSend send;
  // The lookup precedes the isend test, so ending an edit on an index that doesn't exist answers
  // false and makes no point.
  if (!ui_send(track, send_index, send)) return false;
  // The value passed along is ignored here. Two moves with isend 0, to 0.5 and then 0.7, followed
  // by isend 1 leave the send at 0.7 with one undo point.
  if (isend == 1) {
    if (track->project != nullptr) track->project->undo.add_point_if_changed(description);
    return true;
  }
  // Must be worked out before the assignment, after which the two would be equal.
  const bool changes = *(send.*field) != value;
  record_send_change(*track, send_index, what, field);
  *(send.*field) = value;
  // A reset to the value already there makes no point, even when moves made with isend 0 are still
  // waiting for one.
  if (isend == -1 && changes && track->project != nullptr) {
    track->project->undo.add_point_if_changed(description);
  }
  return true;
}

// The volume is stored as passed; nothing between here and the assignment limits its range.
bool SetTrackSendUIVol(MediaTrack* handle, int send_index, double volume, int isend) {
  return edit_send(enter_track(HostFunction::SetTrackSendUIVol, handle), send_index, volume, isend,
                   "volume", &UiSend::volume, "Send volume");
}

bool SetTrackSendUIPan(MediaTrack* handle, int send_index, double pan, int isend) {
  return edit_send(enter_track(HostFunction::SetTrackSendUIPan, handle), send_index, pan, isend,
                   "pan", &UiSend::pan, "Send pan");
}

// A click on the send's mute button: an undo point of its own.
bool ToggleTrackSendUIMute(MediaTrack* handle, int send_index) {
  Track* track = enter_track(HostFunction::ToggleTrackSendUIMute, handle);
  UiSend send;
  if (!ui_send(track, send_index, send)) return false;
  // Reads the current mute state as the old value, so it has to run before the flip.
  record_send_change(*track, send_index, "mute", &UiSend::mute);
  *send.mute = !*send.mute;
  // Uses add_point without the "if changed" test of the other send edits, since a flip is a change
  // by itself.
  if (track->project != nullptr) track->project->undo.add_point("Send mute");
  return true;
}

// Returns a pointer to the value under `key` (as the host does), after writing `new_value`
// through it when that is not null.
template <typename T>
void* read_or_write(T* field, void* new_value) {
  // The caller's untyped pointer is read as T, so it must point to exactly the type of the field:
  // double for D_VOL and D_PAN, bool for B_MUTE. Nothing can check this at run time.
  if (new_value != nullptr) {
    *field = *static_cast<const T*>(new_value);
  }
  return field;
}

// GetSetTrackSendInfo without counting the call.
void* send_info(Track* track, int category, int send_index, std::string_view name,
                void* new_value) {
  if (track == nullptr || send_index < 0) return nullptr;
  const auto index = static_cast<std::size_t>(send_index);
  // Hardware outputs have volume, pan and mute here. The source, destination and mode keys answer
  // null for them.
  if (category > 0) {
    if (index >= track->hardware_outputs.size()) return nullptr;
    HardwareOutput& output = track->hardware_outputs[index];
    if (name == "D_VOL") return read_or_write(&output.volume, new_value);
    if (name == "D_PAN") return read_or_write(&output.pan, new_value);
    if (name == "B_MUTE") return read_or_write(&output.mute, new_value);
    return nullptr;
  }
  Send* send = nullptr;
  Track* source = track;
  Track* destination = nullptr;
  if (category == 0) {
    if (index >= track->sends.size()) return nullptr;
    send = &track->sends[index];
    destination = send->destination;
  } else {
    if (track->project == nullptr) return nullptr;
    // For a negative category `track` is the receiving end, and the Send belongs to the track at
    // the other end. A write through it therefore changes that other track's send.
    const auto receives = track->project->receives_of(*track);
    if (index >= receives.size()) return nullptr;
    send = receives[index].send;
    source = receives[index].source;
    destination = track;
  }
  // Source and destination are read-only here.
  if (name == "P_DESTTRACK")
    return new_value == nullptr && destination ? destination->handle() : nullptr;
  // The two track keys return the handle itself, not a pointer to a field as the keys below do.
  // Trying to write one returns null and changes nothing.
  if (name == "P_SRCTRACK") return new_value == nullptr ? source->handle() : nullptr;
  if (name == "D_VOL") return read_or_write(&send->volume, new_value);
  if (name == "D_PAN") return read_or_write(&send->pan, new_value);
  if (name == "B_MUTE") return read_or_write(&send->mute, new_value);
  if (name == "I_SENDMODE") return read_or_write(&send->mode, new_value);
  return nullptr;
}

// Before a raw write of a send value: the value found the same way again gets `before` back.
template <typename T>
void record_send_info_change(Track& track, int category, int send_index, std::string_view name) {
  // A null new_value makes this a pure read. T must be the type send_info keeps under `name`,
  // because the result is cast to it here and in both closures.
  const void* at = send_info(&track, category, send_index, name, nullptr);
  // No such send or key: there is nothing to record, and the write that follows will find nothing
  // either.
  if (at == nullptr) return;
  // For volume on the third send this gives "send info 0/2 D_VOL", used both as the label and,
  // behind the track's key, as the change's key.
  const std::string what = "send info " + std::to_string(category) + "/" +
                           std::to_string(send_index) + " " + std::string(name);
  record_track_change(
      track, object_key(&track) + " " + what, what,
      [owner = &track, category, send_index, name = std::string(name),
       before = *static_cast<const T*>(at)] {
        // The closure has its own std::string of the name, since the caller's text may be gone by
        // the time it runs.
        if (!Track::is_live(owner)) return;
        if (void* value = send_info(owner, category, send_index, name, nullptr)) {
          *static_cast<T*>(value) = before;
        }
      },
      kUndoTrackConfiguration,
      [owner = &track, category, send_index, name = std::string(name),
       before = *static_cast<const T*>(at)] {
        if (!Track::is_live(owner)) return false;
        // Looked up again like in the restoring closure; a send that has disappeared counts as not
        // differing.
        const void* value = send_info(owner, category, send_index, name, nullptr);
        return value != nullptr && *static_cast<const T*>(value) != before;
      });
}

// A raw write (new_value not null) records an undo change but makes no point.
void* GetSetTrackSendInfo(MediaTrack* handle, int category, int send_index, const char* key,
                          void* new_value) {
  Track* track = enter_track(HostFunction::GetSetTrackSendInfo, handle);
  if (track == nullptr || key == nullptr) return nullptr;
  const std::string_view name = key;
  if (new_value != nullptr) {
    // The type given for each key must match the field send_info writes. A key missing from this
    // chain but known to send_info would be written without an undo change.
    if (name == "D_VOL" || name == "D_PAN") {
      record_send_info_change<double>(*track, category, send_index, name);
    } else if (name == "B_MUTE") {
      record_send_info_change<bool>(*track, category, send_index, name);
    } else if (name == "I_SENDMODE" && category <= 0) {
      record_send_info_change<int>(*track, category, send_index, name);
    }
  }
  // Runs after the recording, since with a new_value it overwrites the old one. A plain read comes
  // straight here.
  return send_info(track, category, send_index, name, new_value);
}

// --- FX ---

// The slot `fx` of a live track, for a parameter index that exists there (the host's own
// "Bypass" and "Wet" included); null otherwise. `track_out` receives the track.
FxSlot* fx_param_slot(HostFunction function, MediaTrack* handle, int fx, int param,
                      Track** track_out = nullptr) {
  Track* track = enter_track(function, handle);
  FxSlot* slot = fx_slot(track, fx);
  // Set even when the result is null, so the caller has to test the returned slot before using the
  // track.
  if (track_out != nullptr) *track_out = track;
  return slot != nullptr && param >= 0 && param < slot_param_count(*slot) ? slot : nullptr;
}

// Counts the top level of the chain; an FX container counts as one, whatever is inside it.
int TrackFX_GetCount(MediaTrack* handle) {
  Track* track = enter_track(HostFunction::TrackFX_GetCount, handle);
  return track != nullptr ? static_cast<int>(track->fx.size()) : 0;
}

// The first match in chain order wins, ignoring case. It looks at the plug-in's own name, not the
// name a user gave the instance, and does not look inside containers.
int find_fx(const Track& track, std::string_view name) {
  for (std::size_t i = 0; i < track.fx.size(); ++i) {
    const FxSlot& slot = track.fx[i];
    if (slot.plugin != nullptr && contains_ignoring_case(slot.plugin->name(), name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// instantiate: 0 only looks for an instance whose name contains `name`; 1 (or more) returns
// that instance or adds one at the end; -1 (down to -999) always adds one at the end;
// -1000 - n always inserts one at position n (past the end: at the end).
int TrackFX_AddByName(MediaTrack* handle, const char* name, bool record_chain, int instantiate) {
  Track* track = enter_track(HostFunction::TrackFX_AddByName, handle);
  // The record-input FX chain is not modelled: it holds nothing and takes nothing.
  if (track == nullptr || name == nullptr || record_chain) return -1;
  const int count = static_cast<int>(track->fx.size());
  int position = count;
  if (instantiate <= -1000) {
    // Widened to long long before negating, because the negative of INT_MIN does not fit in an
    // int. -1000 gives position 0 and -1002 gives position 2, cut to the end of a shorter chain.
    const long long wanted = -static_cast<long long>(instantiate) - 1000;
    position = static_cast<int>(std::min<long long>(wanted, count));
  } else if (instantiate >= 0) {
    const int found = find_fx(*track, name);
    // With 0 a miss is returned as -1. With 1 or more a miss falls through and the FX is added at
    // the end.
    if (found >= 0 || instantiate == 0) return found;
  }
  // Made before the chain is touched, so a name that yields no plug-in leaves the chain as it was.
  auto plugin = instantiate_fx(name);
  if (plugin == nullptr) return -1;
  // FX from this position on move up by one, so indices and slot pointers that a caller obtained
  // earlier may no longer lead to the same FX.
  track->fx.insert(track->fx.begin() + position, FxSlot{std::move(plugin), true, false, 1.0});
  return position;
}

bool TrackFX_GetFXName(MediaTrack* handle, int fx, char* buf, int buf_size) {
  Track* track = enter_track(HostFunction::TrackFX_GetFXName, handle);
  FxSlot* slot = fx_slot(track, fx);
  if (slot == nullptr || slot->plugin == nullptr) return false;
  // The list shows the user's name for a renamed instance.
  return copy_text(slot->renamed_name.empty() ? slot->plugin->name() : slot->renamed_name, buf,
                   buf_size);
}

bool TrackFX_GetEnabled(MediaTrack* handle, int fx) {
  FxSlot* slot = fx_slot(enter_track(HostFunction::TrackFX_GetEnabled, handle), fx);
  // False also stands for an FX that does not exist; TrackFX_GetCount tells the two apart for
  // top-level positions.
  return slot != nullptr && slot->enabled;
}

bool TrackFX_GetOffline(MediaTrack* handle, int fx) {
  FxSlot* slot = fx_slot(enter_track(HostFunction::TrackFX_GetOffline, handle), fx);
  return slot != nullptr && slot->offline;
}

void TrackFX_SetEnabled(MediaTrack* handle, int fx, bool enabled) {
  Track* track = enter_track(HostFunction::TrackFX_SetEnabled, handle);
  FxSlot* slot = fx_slot(track, fx);
  if (slot == nullptr) return;
  // The old state is copied into both closures before the assignment below. Setting the state it
  // already has is recorded too, but then the second closure reports no difference.
  record_fx_change(
      *track, fx, *slot, fx_key(*slot, "enabled"), "enabled",
      [before = slot->enabled](FxSlot& current) { current.enabled = before; },
      [before = slot->enabled](const FxSlot& current) { return current.enabled != before; });
  slot->enabled = enabled;
}

// The container keys the host answers itself: "container_count" and "container_item.X" of a
// container, "parent_container" of an FX inside one. Nothing for other keys, or when the FX
// has no such value (a plug-in that is no container, a top-level FX, X out of range).
std::optional<std::string> container_config(Track& track, int fx, std::string_view key) {
  const std::optional<FxLocation> location = locate_fx(track, fx);
  if (!location) return std::nullopt;
  FxContainer* const container = as_container(*location->slot);
  if (key == "container_count") {
    // The slot exists but is no container. No value is different from an empty container, which
    // answers "0".
    if (container == nullptr) return std::nullopt;
    return std::to_string(container->items().size());
  }
  constexpr std::string_view kItem = "container_item.";
  if (key.starts_with(kItem)) {
    const std::string_view digits = key.substr(kItem.size());
    int item = -1;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), item);
    // The whole suffix must be a non-negative number. from_chars stops quietly at the first other
    // character, so the end pointer is compared to reject "3x"; it also accepts a minus sign,
    // hence the test for item < 0.
    if (container == nullptr || digits.empty() || parsed.ec != std::errc{} ||
        parsed.ptr != digits.data() + digits.size() || item < 0) {
      return std::nullopt;
    }
    // The path lists positions from the top level inward. Item 2 of the container at path {1} is
    // {1, 2}, which fx_address turns into the single number callers pass as `fx`.
    std::vector<int> path = location->path;
    path.push_back(item);
    const std::optional<int> address = fx_address(track, path);
    if (!address) return std::nullopt;
    return std::to_string(*address);
  }
  if (key == "parent_container") {
    // A path of one element is a top-level FX, which has no parent.
    if (location->path.size() < 2) return std::nullopt;
    std::vector<int> parent = location->path;
    // Dropping the last position leaves the container's own path: {1, 2} becomes {1}.
    parent.pop_back();
    const std::optional<int> address = fx_address(track, parent);
    if (!address) return std::nullopt;
    return std::to_string(*address);
  }
  return std::nullopt;
}

// Matches on the prefix alone, so a malformed "container_item.x" also counts as the host's key. It
// then gets no answer and is not passed to the plug-in.
bool is_container_key(std::string_view key) {
  return key == "container_count" || key == "parent_container" ||
         key.starts_with("container_item.");
}

// Whether the host answers the container keys: from 7.06, whose documentation names them;
// before it only under the kinder answer (see UnverifiedFacts). A version text that does not
// start "major.minor" is taken as current.
bool answers_container_keys(const SimulatedHost& host) {
  if (host.unverified() == UnverifiedFacts::kinder) return true;
  const std::string& text = host.app_version();
  const char* const end = text.data() + text.size();
  int major = 0;
  int minor = 0;
  const auto major_read = std::from_chars(text.data(), end, major);
  // The end is tested before the character is read, as a text like "7" leaves nothing after the
  // number.
  if (major_read.ec != std::errc{} || major_read.ptr == end || *major_read.ptr != '.') return true;
  const auto minor_read = std::from_chars(major_read.ptr + 1, end, minor);
  if (minor_read.ec != std::errc{}) return true;
  // The minor part is compared as a number, so "7.06" reads as 7 and 6 and answers the keys, while
  // "7.5" does not. Text after the digits, as in "7.12/x64", is ignored.
  return major > 7 || (major == 7 && minor >= 6);
}

bool TrackFX_GetNamedConfigParm(MediaTrack* handle, int fx, const char* key, char* buf,
                                int buf_size) {
  Track* track = enter_track(HostFunction::TrackFX_GetNamedConfigParm, handle);
  FxSlot* slot = fx_slot(track, fx);
  if (slot == nullptr || key == nullptr) return false;
  if (is_container_key(key)) {
    // An older host answers false for these keys, as for a key it doesn't know, and the plug-in is
    // not asked.
    if (!answers_container_keys(*SimulatedHost::current())) return false;
    const std::optional<std::string> value = container_config(*track, fx, key);
    return value.has_value() && copy_text(*value, buf, buf_size);
  }
  // The instance's names are the host's: the plug-in's own, whatever the user called it.
  const std::string_view asked = key;
  // An instance that was not renamed answers true with an empty text.
  if (asked == "renamed_name") return copy_text(slot->renamed_name, buf, buf_size);
  if (asked == "original_name") return copy_text(slot->plugin->name(), buf, buf_size);
  // The plug-in answers about the block it processed last: run the track's current one.
  render_track(*track, SimulatedHost::current()->clock().now());
  // Asked after the render above and not before, or the answer would describe an earlier block.
  const auto value = slot->plugin->named_config(key);
  return value.has_value() && copy_text(*value, buf, buf_size);
}

bool TrackFX_SetNamedConfigParm(MediaTrack* handle, int fx, const char* key, const char* value) {
  Track* track = enter_track(HostFunction::TrackFX_SetNamedConfigParm, handle);
  FxSlot* slot = fx_slot(track, fx);
  if (slot == nullptr || key == nullptr || value == nullptr) return false;
  // The instance name is kept by the host in the slot, so the plug-in is not asked and can't
  // refuse it.
  if (std::string_view(key) == "renamed_name") {
    record_fx_change(
        *track, fx, *slot, fx_key(*slot, key), key,
        [before = slot->renamed_name](FxSlot& current) { current.renamed_name = before; },
        [before = slot->renamed_name](const FxSlot& current) {
          return current.renamed_name != before;
        });
    slot->renamed_name = value;
    return true;
  }
  // Read before the write, since set_named_config replaces it. Recording waits until the plug-in
  // has accepted the value, so a refused write leaves no undo change.
  const auto before = slot->plugin->named_config(key);
  if (!slot->plugin->set_named_config(key, value)) return false;
  // A key that can be written but not read has no known old value, so the write stands without an
  // undo change.
  if (before) {
    record_fx_change(
        *track, fx, *slot, fx_key(*slot, key), key,
        [key = std::string(key), before = *before](FxSlot& current) {
          current.plugin->set_named_config(key, before);
        },
        [key = std::string(key), before = *before](const FxSlot& current) {
          // This compares an optional with a string: if the plug-in no longer answers the key, the
          // value counts as different.
          return current.plugin->named_config(key) != before;
        });
  }
  return true;
}

int TrackFX_GetNumParams(MediaTrack* handle, int fx) {
  FxSlot* slot = fx_slot(enter_track(HostFunction::TrackFX_GetNumParams, handle), fx);
  // Includes the host's own Bypass and Wet, and so agrees with the range fx_param_slot accepts.
  return slot != nullptr ? slot_param_count(*slot) : 0;
}

bool TrackFX_GetParamName(MediaTrack* handle, int fx, int param, char* buf, int buf_size) {
  FxSlot* slot = fx_param_slot(HostFunction::TrackFX_GetParamName, handle, fx, param);
  return slot != nullptr && copy_text(slot_param_name(*slot, param), buf, buf_size);
}

double TrackFX_GetParamNormalized(MediaTrack* handle, int fx, int param) {
  FxSlot* slot = fx_param_slot(HostFunction::TrackFX_GetParamNormalized, handle, fx, param);
  // A missing FX or parameter reads as 0.0, which is also a valid value; use TrackFX_GetNumParams
  // to check the index.
  return slot != nullptr ? slot_param_normalized(*slot, param) : 0.0;
}

bool TrackFX_SetParamNormalized(MediaTrack* handle, int fx, int param, double value) {
  Track* track = nullptr;
  FxSlot* slot =
      fx_param_slot(HostFunction::TrackFX_SetParamNormalized, handle, fx, param, &track);
  if (slot == nullptr) return false;
  // The closures capture the current value as they are built, so this has to run before the write
  // below.
  record_fx_change(
      *track, fx, *slot, fx_param_undo_key(*slot->plugin, param), slot_param_name(*slot, param),
      [param, before = slot_param_normalized(*slot, param)](FxSlot& current) {
        if (param < slot_param_count(current)) set_slot_param_normalized(current, param, before);
      },
      [param, before = slot_param_normalized(*slot, param)](const FxSlot& current) {
        return param < slot_param_count(current) && slot_param_normalized(current, param) != before;
      });
  // The value is limited to 0..1, so 1.3 is written as 1 and NaN as 0.
  set_slot_param_normalized(*slot, param, clamp_normalized(value));
  return true;
}

bool TrackFX_GetFormattedParamValue(MediaTrack* handle, int fx, int param, char* buf,
                                    int buf_size) {
  FxSlot* slot = fx_param_slot(HostFunction::TrackFX_GetFormattedParamValue, handle, fx, param);
  return slot != nullptr &&
         copy_text(format_slot_param(*slot, param, slot_param_normalized(*slot, param)), buf,
                   buf_size);
}

bool TrackFX_FormatParamValueNormalized(MediaTrack* handle, int fx, int param, double value,
                                        char* buf, int buf_size) {
  FxSlot* slot =
      fx_param_slot(HostFunction::TrackFX_FormatParamValueNormalized, handle, fx, param);
  // Formats the given value without setting it, so a caller can show what a parameter would read
  // at that position. The value is limited as in TrackFX_SetParamNormalized.
  return slot != nullptr &&
         copy_text(format_slot_param(*slot, param, clamp_normalized(value)), buf, buf_size);
}

bool TrackFX_GetParameterStepSizes(MediaTrack* handle, int fx, int param, double* step,
                                   double* small_step, double* large_step, bool* is_toggle) {
  FxSlot* slot = fx_param_slot(HostFunction::TrackFX_GetParameterStepSizes, handle, fx, param);
  const auto sizes = slot != nullptr ? slot_param_step_sizes(*slot, param) : std::nullopt;
  // Covers both a missing parameter and one without step sizes. The out-parameters keep their
  // contents.
  if (!sizes) return false;
  store(step, sizes->step);
  store(small_step, sizes->small_step);
  store(large_step, sizes->large_step);
  store(is_toggle, sizes->is_toggle);
  return true;
}

bool TrackFX_GetEQParam(MediaTrack* handle, int fx, int param, int* band_type, int* band_index,
                        int* param_type, double* normalized) {
  // fx_param_slot accepts the host's own parameters too. Their indices follow the plug-in's, so
  // the comparison with the plug-in's own count below leaves them out.
  FxSlot* slot = fx_param_slot(HostFunction::TrackFX_GetEQParam, handle, fx, param);
  // The host's own Bypass and Wet are no EQ parameters.
  const auto info = slot != nullptr && param < slot->plugin->param_count()
                        ? slot->plugin->eq_param(param)
                        : std::nullopt;
  if (!info) return false;
  store(band_type, info->band_type);
  store(band_index, info->band_index);
  store(param_type, info->param_type);
  store(normalized, info->normalized);
  return true;
}

bool TrackFX_SetEQParam(MediaTrack* handle, int fx, int band_type, int band_index, int param_type,
                        double value, bool is_normalized) {
  Track* track = enter_track(HostFunction::TrackFX_SetEQParam, handle);
  FxSlot* slot = fx_slot(track, fx);
  if (slot == nullptr) return false;
  // One EQ write may move several parameters, and the band arguments don't say which. The values
  // are compared with this snapshot afterwards, and each one that moved is recorded.
  const std::vector<double> before = plugin_params(*slot);
  if (!slot->plugin->set_eq_param(band_type, band_index, param_type, value, is_normalized)) {
    return false;
  }
  record_params_changed_since(*track, fx, *slot, before);
  return true;
}

bool TrackFX_GetEQBandEnabled(MediaTrack* handle, int fx, int band_type, int band_index) {
  FxPlugin* plugin = fx_plugin(HostFunction::TrackFX_GetEQBandEnabled, handle, fx);
  // A band the plug-in doesn't have reads as switched off.
  return plugin != nullptr && plugin->eq_band_enabled(band_type, band_index).value_or(false);
}

bool TrackFX_SetEQBandEnabled(MediaTrack* handle, int fx, int band_type, int band_index,
                              bool enable) {
  Track* track = enter_track(HostFunction::TrackFX_SetEQBandEnabled, handle);
  FxSlot* slot = fx_slot(track, fx);
  if (slot == nullptr) return false;
  const auto before = slot->plugin->eq_band_enabled(band_type, band_index);
  // An empty `before` means the plug-in has no such band, so the write is not tried. The change is
  // recorded after this line, so a refused switch leaves none.
  if (!before || !slot->plugin->set_eq_band_enabled(band_type, band_index, enable)) return false;
  record_fx_change(
      *track, fx, *slot,
      fx_key(*slot, "band " + std::to_string(band_type) + "/" + std::to_string(band_index)),
      "band switch",
      [band_type, band_index, was = *before](FxSlot& current) {
        current.plugin->set_eq_band_enabled(band_type, band_index, was);
      },
      [band_type, band_index, was = *before](const FxSlot& current) {
        // A band that no longer exists gives an empty optional, which compares as different from
        // either state.
        return current.plugin->eq_band_enabled(band_type, band_index) != was;
      });
  return true;
}

Guid* TrackFX_GetFXGUID(MediaTrack* handle, int fx) {
  FxSlot* slot = fx_slot(enter_track(HostFunction::TrackFX_GetFXGUID, handle), fx);
  // Returns the address of the slot's own field, not a copy. A caller that needs the GUID after
  // the chain changes must copy it first.
  return slot != nullptr ? &slot->guid : nullptr;
}

Guid* GetTrackGUID(MediaTrack* handle) {
  Track* track = enter_track(HostFunction::GetTrackGUID, handle);
  return track != nullptr ? &track->guid : nullptr;
}

// --- Messages ---

int show_message_box(HostFunction function, const char* text, const char* title, int type) {
  // Taking the function as a parameter lets MB and ShowMessageBox share this body while each call
  // is still entered under its own name. Without a host the answer is 0.
  SimulatedHost* host = enter(function);
  if (host == nullptr) return 0;
  return host->show_message_box(text, title, type);
}

int MB(const char* text, const char* title, int type) {
  return show_message_box(HostFunction::MB, text, title, type);
}

int ShowMessageBox(const char* text, const char* title, int type) {
  return show_message_box(HostFunction::ShowMessageBox, text, title, type);
}

void ShowConsoleMsg(const char* text) {
  if (SimulatedHost* host = enter(HostFunction::ShowConsoleMsg)) {
    host->show_console_message(text);
  }
}

// The explicit host signature makes a mismatch with the extension's declarations a compile error.
template <typename Fn>
void* untyped(Fn function) {
  // A function pointer as void* is only conditionally supported in C++, but works on the platforms
  // that look functions up by name this way. The receiver must cast it back to the same signature
  // before calling.
  return reinterpret_cast<void*>(function);
}

// An entry's position is its HostFunction value: GetTrack is 2, so it must be the third. Too many
// entries fail to compile, but missing ones at the end become null pointers, and swapping two with
// the same signature, such as MB and ShowMessageBox, goes unnoticed.
const std::array<void*, static_cast<std::size_t>(kFirstEditFunction)>& function_table() {
  // In HostFunction order, up to the edit functions (sim/host_edit_functions.cpp).
  static const std::array<void*, static_cast<std::size_t>(kFirstEditFunction)> table = {
      untyped<EnumProjectsFn>(&EnumProjects),
      untyped<CountTracksFn>(&CountTracks),
      untyped<GetTrackFn>(&GetTrack),
      untyped<GetMasterTrackFn>(&GetMasterTrack),
      untyped<GetTrackNameFn>(&GetTrackName),
      untyped<GetMediaTrackInfo_ValueFn>(&GetMediaTrackInfo_Value),
      untyped<GetTrackUIVolPanFn>(&GetTrackUIVolPan),
      untyped<Track_GetPeakInfoFn>(&Track_GetPeakInfo),
      untyped<SetMediaTrackInfo_ValueFn>(&SetMediaTrackInfo_Value),
      untyped<GetSetProjectInfoFn>(&GetSetProjectInfo),
      untyped<GetAudioDeviceInfoFn>(&GetAudioDeviceInfo),
      untyped<Main_OnCommandFn>(&Main_OnCommand),
      untyped<GetPlayStateExFn>(&GetPlayStateEx),
      untyped<GetTrackColorFn>(&GetTrackColor),
      untyped<ColorFromNativeFn>(&ColorFromNative),
      untyped<GetTrackNumSendsFn>(&GetTrackNumSends),
      untyped<GetTrackSendUIVolPanFn>(&GetTrackSendUIVolPan),
      untyped<GetTrackSendUIMuteFn>(&GetTrackSendUIMute),
      untyped<GetTrackSendNameFn>(&GetTrackSendName),
      untyped<SetTrackSendUIVolFn>(&SetTrackSendUIVol),
      untyped<SetTrackSendUIPanFn>(&SetTrackSendUIPan),
      untyped<ToggleTrackSendUIMuteFn>(&ToggleTrackSendUIMute),
      untyped<GetSetTrackSendInfoFn>(&GetSetTrackSendInfo),
      untyped<TrackFX_GetCountFn>(&TrackFX_GetCount),
      untyped<TrackFX_AddByNameFn>(&TrackFX_AddByName),
      untyped<TrackFX_GetFXNameFn>(&TrackFX_GetFXName),
      untyped<TrackFX_GetEnabledFn>(&TrackFX_GetEnabled),
      untyped<TrackFX_GetOfflineFn>(&TrackFX_GetOffline),
      untyped<TrackFX_GetNamedConfigParmFn>(&TrackFX_GetNamedConfigParm),
      untyped<TrackFX_SetEnabledFn>(&TrackFX_SetEnabled),
      untyped<TrackFX_GetNumParamsFn>(&TrackFX_GetNumParams),
      untyped<TrackFX_GetEQParamFn>(&TrackFX_GetEQParam),
      untyped<TrackFX_GetEQBandEnabledFn>(&TrackFX_GetEQBandEnabled),
      untyped<TrackFX_SetEQBandEnabledFn>(&TrackFX_SetEQBandEnabled),
      untyped<TrackFX_SetEQParamFn>(&TrackFX_SetEQParam),
      untyped<TrackFX_SetNamedConfigParmFn>(&TrackFX_SetNamedConfigParm),
      untyped<TrackFX_GetParamNameFn>(&TrackFX_GetParamName),
      untyped<TrackFX_GetParamNormalizedFn>(&TrackFX_GetParamNormalized),
      untyped<TrackFX_SetParamNormalizedFn>(&TrackFX_SetParamNormalized),
      untyped<TrackFX_GetFormattedParamValueFn>(&TrackFX_GetFormattedParamValue),
      untyped<TrackFX_GetParameterStepSizesFn>(&TrackFX_GetParameterStepSizes),
      untyped<TrackFX_FormatParamValueNormalizedFn>(&TrackFX_FormatParamValueNormalized),
      untyped<TrackFX_GetFXGUIDFn>(&TrackFX_GetFXGUID),
      untyped<GetTrackGUIDFn>(&GetTrackGUID),
      untyped<ShowMessageBoxFn>(&MB),
      untyped<ShowMessageBoxFn>(&ShowMessageBox),
      untyped<ShowConsoleMsgFn>(&ShowConsoleMsg),
  };
  // The table is a function-local static, built on the first call and shared by later ones, so
  // returning a reference is fine.
  return table;
}

}  // namespace

// Tests the ranges from the end of the enum backwards. GetExtState, for example, also lies above
// kFirstGroupFunction, so checking the groups first would send it to the wrong table. A new range
// needs its test placed by the same rule.
void* host_function_pointer(HostFunction function) {
  if (static_cast<std::size_t>(function) >=
      static_cast<std::size_t>(kFirstExtensionStateFunction)) {
    return extension_state_function_pointer(function);
  }
  if (static_cast<std::size_t>(function) >= static_cast<std::size_t>(kFirstGroupFunction)) {
    return group_function_pointer(function);
  }
  if (static_cast<std::size_t>(function) >= static_cast<std::size_t>(kFirstProjectFunction)) {
    return project_function_pointer(function);
  }
  if (static_cast<std::size_t>(function) >= static_cast<std::size_t>(kFirstEditFunction)) {
    return edit_function_pointer(function);
  }
  // The checks above leave just the values below kFirstEditFunction, which is the size of the
  // table, so the index is in range.
  return function_table()[static_cast<std::size_t>(function)];
}

}  // namespace tallywick::sim
