#pragma once

// The simulated host's session model: projects, tracks, sends, hardware outputs and FX slots.
// Fields hold exactly what the host functions report, so tests can set any value (including
// NaN or out-of-range numbers) and watch the extension's answer. Track info values are kept as
// doubles for that reason.
//
// Tracks are handed to the extension as `MediaTrack*`. Every live Track is known to a
// process-wide registry so the host functions can refuse stale or foreign pointers the way
// REAPER does (answering false or 0) instead of dereferencing them. The model is not
// thread-safe: like REAPER's API it belongs to the main thread.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/reaper_types.h"
#include "sim/automation.h"
#include "sim/fx_plugin.h"
#include "sim/meter_signal.h"
#include "sim/track_groups.h"
#include "sim/undo_history.h"

namespace tallywick::sim {

// GetTrackColor's flag for "a custom colour is set"; the rest is the native colour.
inline constexpr int kCustomColorFlag = 0x1000000;

// GetPlayStateEx bits.
inline constexpr int kPlayStatePlaying = 1;
inline constexpr int kPlayStatePaused = 2;
inline constexpr int kPlayStateRecording = 4;

// Native colour as the host stores it on Linux and macOS: 0x00RRGGBB.
int native_color(int red, int green, int blue);

class Project;
struct Track;

// A send to another track of the same project (category 0).
struct Send {
  Track* destination = nullptr;
  double volume = 1.0;  // linear
  double pan = 0.0;     // -1 ... 1
  bool mute = false;
  int mode = 0;  // I_SENDMODE: 0 post-fader
};

// A hardware output (category 1). The UI send functions count these before the sends.
struct HardwareOutput {
  std::string name = "Out 1 / Out 2";
  double volume = 1.0;
  double pan = 0.0;
  bool mute = false;
};

// One plug-in instance in a track's FX chain. The host adds "Bypass" (1 = bypassed, the
// inverse of `enabled`) and "Wet" (`wet`) after the plug-in's own parameters.
//
// Every slot gets an identity of its own (TrackFX_GetFXGUID), which moves with it.
Guid new_fx_guid();

struct FxSlot {
  std::unique_ptr<FxPlugin> plugin;
  bool enabled = true;  // false = bypassed
  bool offline = false;
  double wet = 1.0;  // normalized
  Guid guid = new_fx_guid();
  // The user's name for this instance ("renamed_name"); empty: the plug-in's own name is listed.
  std::string renamed_name = {};
};

struct Track {
  Track();
  ~Track();
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  // True when `track` points at a Track that exists right now.
  static bool is_live(const void* track);

  MediaTrack* handle() { return reinterpret_cast<MediaTrack*>(this); }
  // The Track behind a host handle, or null for null, stale or foreign pointers.
  static Track* from_handle(MediaTrack* handle);

  // Set by Project: owner, 0-based position (-1 for the master).
  Project* project = nullptr;
  int index = -1;
  bool is_master = false;

  std::string name;  // empty: the host shows "Track N" ("MASTER" for the master)
  Guid guid = new_fx_guid();  // GetTrackGUID: the track's own, kept while it lives

  // Track info values, by key.
  double volume = 1.0;           // D_VOL, linear (1.0 = 0 dB)
  double pan = 0.0;              // D_PAN
  double mute = 0.0;             // B_MUTE
  double solo = 0.0;             // I_SOLO
  double selected = 0.0;         // I_SELECTED
  double show_in_mixer = 1.0;    // B_SHOWINMIXER
  double automation_mode = 0.0;  // I_AUTOMODE
  double phase = 0.0;            // B_PHASE
  double record_arm = 0.0;       // I_RECARM
  double main_send = 1.0;        // B_MAINSEND
  double fx_enabled = 1.0;       // I_FXEN
  int color = 0;                 // GetTrackColor: 0 or native colour | kCustomColorFlag

  // The volume and pan envelopes and their playback state (sim/automation.h). While a lane is
  // engaged the mixer shows its value and D_VOL / D_PAN are the trim.
  AutomationLane volume_automation;
  AutomationLane pan_automation;

  // The double behind a track info key that holds one (D_VOL ... I_FXEN), or null.
  double* info_field(std::string_view key);

  // What the meters show (sim/meter_signal.h, sim/track_audio.h). With the default fixed
  // signal Track_GetPeakInfo reports `peak` per channel exactly (linear).
  MeterSignal signal;
  std::array<double, 2> peak{0.0, 0.0};

  std::vector<Send> sends;
  std::vector<HardwareOutput> hardware_outputs;
  std::vector<FxSlot> fx;

  // The name the host reports: `name`, or "Track N" / "MASTER" when it is empty.
  std::string display_name() const;
  void set_custom_color(int red, int green, int blue);
};

class Project {
 public:
  Project();
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  ReaProject* handle() { return reinterpret_cast<ReaProject*>(this); }

  Track& master() { return *master_; }
  const Track& master() const { return *master_; }
  int track_count() const { return static_cast<int>(tracks_.size()); }
  // Null when `index` is out of range.
  Track* track(int index);
  const Track* track(int index) const;
  // First track whose name is `name`, or null.
  Track* find_track(std::string_view name);

  // Appends a new track (or inserts it at `position`) and returns it.
  Track& add_track(std::string name = {});
  Track& insert_track(int position, std::string name = {});
  // Removes a track and every send that pointed at it. False when out of range.
  bool remove_track(int index);
  // Moves the track at `from` to position `to` (both 0-based; the tracks between shift by
  // one). False when either is out of range.
  bool move_track(int from, int to);

  // The sends of this project's tracks that feed `track` (the host's receives), in track
  // order, each with its source track.
  struct Receive {
    Track* source;
    Send* send;
  };
  std::vector<Receive> receives_of(const Track& track);

  std::string file_name;        // what EnumProjects reports; empty for an unsaved project
  int play_state = 0;           // kPlayState* bits
  double edit_cursor = 0.0;     // seconds
  std::vector<double> markers;  // seconds, ascending
  double length = 0.0;          // seconds; the project ends at this or its last marker
  // Where playback started (seconds) and when (host time); see sim/transport.h.
  double play_origin = 0.0;
  double play_started_at = 0.0;
  // GetSetProjectInfo values; a new project has PROJECT_SRATE 44100 and PROJECT_SRATE_USE 0
  // (the project follows the audio device), as the host's defaults.
  std::map<std::string, double, std::less<>> info;
  UndoHistory undo;
  // The undo history's revision when the project was last saved (or loaded, or made): the
  // project needs saving once its history moved on from it (SimulatedHost::project_dirty).
  std::uint64_t saved_undo_revision = 0;
  // Track groups (sim/track_groups.h); removing a track takes it out of them.
  std::vector<TrackGroup> groups;
  // The host's global switch for track grouping: off, no group follows a move, whatever its
  // members' lead and follow bits say.
  bool grouping_enabled = true;

 private:
  void renumber(int from);

  std::unique_ptr<Track> master_;
  std::vector<std::unique_ptr<Track>> tracks_;
};

}  // namespace tallywick::sim
