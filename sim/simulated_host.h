#pragma once

// A simulated REAPER host. It owns the open projects, answers the host functions the extension
// looks up by name, and plays the host's side of plug-in registration (custom actions, command
// hooks, timers).
//
// The host functions are plain C function pointers without a context argument, exactly as the
// real host hands them out, so they act on one process-wide current host: the most recently
// constructed SimulatedHost that is still alive (a destroyed host gives the role back to the one
// before it). Tests create one host at a time. With no host alive, every host function answers
// false, 0 or null. Everything here belongs to one thread, as REAPER's API belongs to its main
// thread.
//
//   SimulatedHost host(load_project_file("sim/projects/demo.json").project);
//   ReaperApi api;
//   api.resolve(&SimulatedHost::get_func);
//   host.project().track(0)->volume = 0.5;       // move a fader as a user would
//   host.calls().reset();  ...tick...  host.calls().total();

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/reaper_types.h"
#include "sim/call_counters.h"
#include "sim/control_surfaces.h"
#include "sim/extension_state.h"
#include "sim/host_clock.h"
#include "sim/session.h"
#include "sim/touch_polling.h"

namespace tallywick::sim {

struct CustomAction {
  int section = 0;
  std::string id;
  std::string name;
  int command = 0;
  const custom_action_register_t* record = nullptr;  // the payload pointer as registered
};

// Facts about the host not yet observed in a running host. `harder` (the default) takes the
// answer that asks more of the extension; `kinder` the other one, so a test can check that the
// extension is right under both:
//   - SetTrackUIVolume / SetTrackUIPan with `done` true: harder makes no undo point and tells no
//     surface; kinder makes one point when something changed and tells the other surfaces.
//   - SetTrackUIVolume / SetTrackUIPan with `done` true on a track in read mode whose envelope
//     plays: harder stores the value given as the track's trim (D_VOL / D_PAN); kinder leaves
//     the trim.
//   - TrackFX_EndParamEdit: harder makes no point; kinder one when the parameter changed.
//   - CSurf_FlushUndo(false): harder commits nothing; kinder commits as `true` does.
//   - A REAPER 7 before 7.06 (app_version) has containers but its documentation names none of
//     the container keys of TrackFX_GetNamedConfigParm: harder answers none ("container_count",
//     "container_item.X", "parent_container"), kinder answers them as 7.06 does.
//   - CSurf_OnVolumeChangeEx keeps an absolute volume at a float's precision under harder (so
//     the value read back can differ from the one asked for); as given under kinder.
//   - SetTrackUIVolume / SetTrackUIPan name their track the last touched one to the surfaces
//     (Extended SETLASTTOUCHEDTRACK) only under kinder, at every call.
//   - Touch polling (sim/touch_polling.h): a surface setter's volume or pan change while playing
//     starts it; SetTrackUIVolume / SetTrackUIPan changes start it only under kinder. Left open
//     by what was seen, and taken the harder way under both: a call that moved nothing starts
//     nothing, and polling ends when the current project stops or pauses or another project
//     becomes current.
enum class UnverifiedFacts { harder, kinder };

// The exit code of a simulated crash (see SimulatedHost::crash).
inline constexpr int kSimulatedCrashExitCode = 70;

struct MessageBoxRecord {
  std::string text;
  std::string title;
  int type = 0;
};

class SimulatedHost {
 public:
  // Starts with one empty, unsaved project, as the host does.
  SimulatedHost();
  explicit SimulatedHost(std::unique_ptr<Project> first_project);
  ~SimulatedHost();
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

  static SimulatedHost* current();

  // --- Projects (the host's project tabs) ---
  int project_count() const { return static_cast<int>(projects_.size()); }
  // The current project, or project `index` (null when out of range).
  Project& project() { return *projects_[static_cast<std::size_t>(current_project_)]; }
  Project* project(int index);
  int current_project_index() const { return current_project_; }
  // Opens another project tab and returns its index; the current project stays current.
  int add_project(std::unique_ptr<Project> project);
  // Makes project `index` current; false when out of range. Switching away while a project
  // holds a control surface's undo point crashes the host (see crash).
  bool switch_project(int index);
  // Closes a tab. Closing the last one leaves a fresh empty project, as the host does. Closing
  // while a project holds a control surface's undo point crashes the host.
  bool close_project(int index);
  // The Project behind a host handle: null means the current project; null when unknown.
  Project* project_from_handle(ReaProject* handle);

  // --- Project tabs as the host's commands handle them (sim/project_tabs.cpp) ---
  // Command 40859: a new empty project in a tab of its own, after the others, made current.
  void open_new_project_tab();
  // Command 40860, or the tab's own close button: closes the current tab. A project that needs
  // saving asks first, in a dialog (title "REAPER", Yes/No/Cancel) answered as answer_next_dialog
  // says: No closes without saving, Yes and Cancel keep the tab (saving an unsaved project asks
  // for a file name, which is not modelled). While the dialog is open the host runs
  // cycles_in_dialogs() cycles of its main loop (see set_cycles_in_dialogs).
  void close_current_project_tab();
  // Main_SaveProjectEx: writes the project to `file` (a short text of the host's format), which
  // is its file from then on, and it needs no saving. Whether a save made this way enters the
  // host's recent projects and becomes its last-used folder is not observed: the harder answer
  // does both, the kinder one neither.
  void save_project(Project& project, const std::string& file);
  const std::vector<std::string>& recent_projects() const { return recent_projects_; }
  const std::string& last_used_folder() const { return last_used_folder_; }
  // Every file Main_SaveProjectEx wrote, in order.
  const std::vector<std::string>& saved_files() const { return saved_files_; }
  // Stops one project's playback, current or not (OnStopButtonEx).
  void stop_playback(Project& project);
  // While one of the host's own dialogs is open, its modal loop keeps the timers running. Whether
  // it also runs the control surfaces (their Run and the touch questions) is unobserved: the
  // harder answer runs whole cycles, so that an extension cannot tell the dialog is open; the
  // kinder one runs the timers alone. 0 (the default) runs none.
  void set_cycles_in_dialogs(int cycles) { cycles_in_dialogs_ = cycles; }
  // Commands given (Main_OnCommand or run_command) while one of the host's own dialogs was open.
  const std::vector<int>& commands_in_dialogs() const { return commands_in_dialogs_; }
  // The user's preference "stop playback at end of project": a cycle of the main loop that finds
  // the current project playing at or past its end (sim/transport.h) stops it.
  void set_stop_at_end(bool stop) { stop_at_end_ = stop; }
  // The user's default template: the names of the tracks every new tab (40859) starts with.
  void set_new_tab_tracks(std::vector<std::string> names) { new_tab_tracks_ = std::move(names); }
  // IsProjectDirty: the project's undo history moved on since it was saved (every undo point
  // and every undo counts, an undo back to the saved state too), unless the user turned the
  // prompt to save off, when it is never dirty.
  bool project_dirty(const Project& project) const;
  bool prompt_to_save() const { return prompt_to_save_; }
  void set_prompt_to_save(bool prompt) { prompt_to_save_ = prompt; }
  // GetAppVersion and GetResourcePath.
  const std::string& app_version() const { return app_version_; }
  // The host's version text, e.g. "7.05/linux-x86_64": a REAPER before 7.06 may not answer the
  // container keys (see UnverifiedFacts).
  void set_app_version(std::string version) { app_version_ = std::move(version); }
  const std::string& resource_path() const { return resource_path_; }
  // The host starts with this resource folder: its reaper-extstate.ini becomes the extension
  // state, and the state persisted meanwhile is written there when the host exits (its
  // destructor). A host never given a folder keeps no file.
  void set_resource_path(std::string path);

  // --- Extension state (SetExtState, GetExtState, HasExtState, DeleteExtState) ---
  ExtensionState& extension_state() { return extension_state_; }
  const ExtensionState& extension_state() const { return extension_state_; }

  // --- Host functions ---
  // The function the host offers under `name`, or null (unknown or taken away).
  void* lookup(std::string_view name) const;
  // Takes a function away from lookup (as an older host would lack it) or gives it back.
  void remove_function(std::string_view name);
  void restore_function(std::string_view name);
  CallCounters& calls() { return calls_; }
  const CallCounters& calls() const { return calls_; }

  // The plug-in record the host passes to ReaperPluginEntry: caller version 0x20E,
  // Register = register_entry, GetFunc = get_func.
  reaper_plugin_info_t plugin_info() const;
  // C entry points of the plug-in record; both act on current().
  static int register_entry(const char* name, void* payload);
  static void* get_func(const char* name);

  // --- Registration (what Register records) ---
  int register_item(std::string_view name, void* payload);
  const std::vector<CustomAction>& custom_actions() const { return custom_actions_; }
  const std::vector<HookCommandFn>& command_hooks() const { return command_hooks_; }
  const std::vector<HookCommand2Fn>& command_hooks2() const { return command_hooks2_; }
  const std::vector<TimerFn>& timers() const { return timers_; }
  // Control surfaces registered with "csurf_inst" (sim/control_surfaces.h).
  ControlSurfaces& surfaces() { return surfaces_; }
  const ControlSurfaces& surfaces() const { return surfaces_; }
  // Every Register call's name, in order, including "-" names and refused ones.
  const std::vector<std::string>& registration_log() const { return registration_log_; }

  // --- Running things as the host does ---
  // Runs a command as Main_OnCommand does: the command hooks get it first
  // ("hookcommand", then "hookcommand2"); true when one of them handled it. Otherwise the
  // host runs its own transport and undo commands on the current project (sim/transport.h).
  bool run_command(int command, int flag = 0);
  // One cycle of the host's main loop, as it runs about 30 times a second: the undo point a
  // control surface's edit left pending is committed, the announcements the host's own edits
  // deferred reach the surfaces, then, once touch polling has started (sim/touch_polling.h),
  // every registered surface is asked whether it holds the volume and pan of the master and of
  // every track; then the control surfaces' Run, the current project's automation
  // (sim/automation.h: Touch writes where a surface answered touched; then every surface is told
  // the value of every automated control, moved or not), then every registered timer once (a
  // timer may unregister itself or others meanwhile). A command that changes the play state
  // tells the surfaces; so does another project becoming current.
  void run_timers();
  // When the host asks the surfaces about touch, and how often it did.
  TouchPolling& touch_polling() { return touch_polling_; }
  const TouchPolling& touch_polling() const { return touch_polling_; }
  // Every command given through Main_OnCommand or run_command, in order.
  const std::vector<int>& commands() const { return commands_; }

  // --- Messages shown through MB / ShowMessageBox / ShowConsoleMsg, and the host's dialogs ---
  // Every message box and dialog, in order (dialogs the host itself opens included).
  const std::vector<MessageBoxRecord>& message_boxes() const { return message_boxes_; }
  // The button the user presses in the next box that has a choice (type 1 and up): 1 OK, 2
  // Cancel, 6 Yes, 7 No. Without one queued, the user cancels (2) or, where there is no
  // Cancel button, says No (7).
  void answer_next_dialog(int button) { dialog_answers_.push_back(button); }
  // What the user does while the next box with a choice is open, before answering it (runs an
  // action, connects a console, ...).
  void while_next_dialog(std::function<void()> action) {
    dialog_actions_.push_back(std::move(action));
  }
  const std::string& console_text() const { return console_text_; }
  void clear_messages();

  // --- Time: meters, playback and automation follow it (sim/host_clock.h) ---
  HostClock& clock() { return clock_; }
  const HostClock& clock() const { return clock_; }

  // --- What the host does where it has not been observed (see UnverifiedFacts) ---
  UnverifiedFacts unverified() const { return unverified_; }
  void set_unverified(UnverifiedFacts facts) { unverified_ = facts; }

  // What the host did when a project closed under a pending control surface undo point: says so
  // on standard error and ends the process with kSimulatedCrashExitCode, so that no test passes.
  [[noreturn]] static void crash(const char* what);

  // --- Automation and editing preferences ---
  // GetGlobalAutomationOverride: kNoAutomationOverride (-1) or a mode (5 = bypass).
  int automation_override() const { return automation_override_; }
  void set_automation_override(int mode) { automation_override_ = mode; }
  // The I_SOLO value "solo" means for SetTrackUISolo and the surface solo (the user's default
  // solo mode; the host's default is solo in place, 2).
  int default_solo_mode() const { return default_solo_mode_; }
  void set_default_solo_mode(int mode) { default_solo_mode_ = mode; }

  // --- Audio device (GetAudioDeviceInfo); empty = no device open ---
  std::map<std::string, std::string, std::less<>>& audio_device() { return audio_device_; }

  // --- Used by the host function layer ---
  // Records the box; the button pressed.
  int show_message_box(const char* text, const char* title, int type);
  void show_console_message(const char* text);

 private:
  void announce_play_state(int state_before);
  void announce_automation();

  std::vector<std::unique_ptr<Project>> projects_;
  int current_project_ = 0;

  std::set<std::string, std::less<>> removed_functions_;
  CallCounters calls_;

  std::vector<CustomAction> custom_actions_;
  std::vector<HookCommandFn> command_hooks_;
  std::vector<HookCommand2Fn> command_hooks2_;
  std::vector<TimerFn> timers_;
  ControlSurfaces surfaces_;
  TouchPolling touch_polling_;
  std::vector<std::string> registration_log_;
  int next_command_id_;

  std::vector<int> commands_;
  std::vector<MessageBoxRecord> message_boxes_;
  std::vector<int> dialog_answers_;
  std::vector<std::function<void()>> dialog_actions_;
  int cycles_in_dialogs_ = 0;
  int host_dialogs_open_ = 0;
  std::vector<int> commands_in_dialogs_;
  std::vector<std::string> new_tab_tracks_;
  bool stop_at_end_ = false;
  std::vector<std::string> recent_projects_;
  std::string last_used_folder_;
  std::vector<std::string> saved_files_;
  std::string console_text_;
  std::map<std::string, std::string, std::less<>> audio_device_;
  HostClock clock_;
  int automation_override_ = -1;
  int default_solo_mode_ = 2;
  UnverifiedFacts unverified_ = UnverifiedFacts::harder;
  bool prompt_to_save_ = true;
  std::string app_version_ = "7.27/tallywick-host";
  std::string resource_path_;
  bool resource_path_given_ = false;
  ExtensionState extension_state_;

  SimulatedHost* previous_ = nullptr;
};

}  // namespace tallywick::sim
