/*
 * Plays the host for an extension: it hands out API functions by name, takes registrations, runs
 * commands and timer cycles, and holds the open projects. The extension calls in through static
 * functions, which find the most recently built host still alive through current_host. Hooks and
 * timers are copied before they are called, since a callee may change the lists. The control
 * surfaces hear of a change of project or play state after the model has changed. The constructor
 * and close_project see to it that at least one project stays open.
 */
#include "sim/simulated_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "sim/automation.h"
#include "sim/host_functions.h"
#include "sim/project_tabs.h"
#include "sim/track_audio.h"
#include "sim/transport.h"

namespace tallywick::sim {
namespace {

// Command ids the host hands to custom actions start above its own built-in actions.
constexpr int kFirstCustomCommandId = 55000;

// Head of a chain linked through previous_, newest host first.
SimulatedHost* current_host = nullptr;

// Registering the same function twice succeeds but keeps one entry, so it runs once per event and
// a single removal takes it out. Null is refused, so the lists hold no null function to call.
template <typename Callback>
bool add_callback(std::vector<Callback>& callbacks, void* payload) {
  if (payload == nullptr) {
    return false;
  }
  const auto callback = reinterpret_cast<Callback>(payload);
  if (std::find(callbacks.begin(), callbacks.end(), callback) == callbacks.end()) {
    callbacks.push_back(callback);
  }
  return true;
}

template <typename Callback>
bool remove_callback(std::vector<Callback>& callbacks, void* payload) {
  const auto callback = reinterpret_cast<Callback>(payload);
  const auto found = std::find(callbacks.begin(), callbacks.end(), callback);
  if (found == callbacks.end()) {
    return false;
  }
  callbacks.erase(found);
  return true;
}

template <typename Callback>
bool still_registered(const std::vector<Callback>& callbacks, Callback callback) {
  return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end();
}

}  // namespace

SimulatedHost::SimulatedHost() : SimulatedHost(std::make_unique<Project>()) {}

SimulatedHost::SimulatedHost(std::unique_ptr<Project> first_project)
    : next_command_id_(kFirstCustomCommandId),
      audio_device_{{"SRATE", "48000"}, {"BSIZE", "512"}},
      resource_path_(default_resource_path()),
      previous_(current_host) {
  // A null project is replaced by an empty one, here and in add_project, so the list holds no null
  // entries.
  projects_.push_back(first_project ? std::move(first_project) : std::make_unique<Project>());
  current_host = this;
}

SimulatedHost::~SimulatedHost() {
  // State goes back to disk only for a path that was given, as set_resource_path does; it is not
  // written to the default path.
  if (resource_path_given_ && !extension_state_.write_file(resource_path_)) {
    std::fprintf(stderr, "simulated host: could not write %s in %s\n", ExtensionState::kFileName,
                 resource_path_.c_str());
  }
  if (current_host == this) {
    current_host = previous_;
    return;
  }
  // Destroyed out of order: unlink from the chain of hosts constructed after this one.
  for (SimulatedHost* host = current_host; host != nullptr; host = host->previous_) {
    // With hosts A, B and C built in that order, destroying B makes C point back to A, so C's own
    // destruction later restores a live host.
    if (host->previous_ == this) {
      host->previous_ = previous_;
      return;
    }
  }
}

SimulatedHost* SimulatedHost::current() { return current_host; }

void SimulatedHost::set_resource_path(std::string path) {
  resource_path_ = std::move(path);
  resource_path_given_ = true;
  // Reads the state already stored there, so set the path before the extension asks for its saved
  // values.
  extension_state_.read_file(resource_path_);
}

Project* SimulatedHost::project(int index) {
  if (index < 0 || index >= project_count()) {
    return nullptr;
  }
  return projects_[static_cast<std::size_t>(index)].get();
}

int SimulatedHost::add_project(std::unique_ptr<Project> project) {
  projects_.push_back(project ? std::move(project) : std::make_unique<Project>());
  return project_count() - 1;
}

bool SimulatedHost::switch_project(int index) {
  if (index < 0 || index >= project_count()) {
    return false;
  }
  const bool other = index != current_project_;
  // Must run before current_project_ changes, because project() still means the project being
  // left. Switching to the project already current succeeds and tells the surfaces nothing.
  if (other && project().undo.pending()) {
    crash("switched projects while a control surface's undo point was pending");
  }
  current_project_ = index;
  if (other) touch_polling_.stop();
  // The surfaces see another track list.
  if (other) surfaces_.track_list_changed();
  return true;
}

bool SimulatedHost::close_project(int index) {
  if (index < 0 || index >= project_count()) {
    return false;
  }
  const bool current = index == current_project_;
  // Looks at the project being closed, current or not, and has to come before the erase destroys
  // its undo history.
  if (projects_[static_cast<std::size_t>(index)]->undo.pending()) {
    crash("closed a project while a control surface's undo point was pending");
  }
  projects_.erase(projects_.begin() + index);
  if (projects_.empty()) {
    projects_.push_back(std::make_unique<Project>());
  }
  // Keeps the same project current where it can. With project 2 current, closing 0 moves the index
  // to 1. Closing the current project selects the one that slides into its place, or the one
  // before it if it was last.
  if (current_project_ > index || current_project_ >= project_count()) {
    current_project_ = std::max(current_project_ - 1, 0);
  }
  // Uses the answer taken before the erase, as the indices have shifted since.
  if (current) touch_polling_.stop();
  if (current) surfaces_.track_list_changed();
  return true;
}

Project* SimulatedHost::project_from_handle(ReaProject* handle) {
  if (handle == nullptr) {
    // A null handle means the current project. Other handles are only compared with the open
    // projects, so a stale one gives null without being dereferenced.
    return &project();
  }
  for (auto& open : projects_) {
    if (open->handle() == handle) {
      return open.get();
    }
  }
  return nullptr;
}

void* SimulatedHost::lookup(std::string_view name) const {
  // Checked first, so a removed function is missing even though the host implements it, until
  // restore_function brings it back.
  if (removed_functions_.count(name) != 0) {
    return nullptr;
  }
  const auto function = host_function_by_name(name);
  return function ? host_function_pointer(*function) : nullptr;
}

void SimulatedHost::remove_function(std::string_view name) { removed_functions_.emplace(name); }

void SimulatedHost::restore_function(std::string_view name) {
  const auto found = removed_functions_.find(name);
  if (found != removed_functions_.end()) {
    removed_functions_.erase(found);
  }
}

reaper_plugin_info_t SimulatedHost::plugin_info() const {
  // The struct carries plain function pointers with no instance, which is why both callbacks are
  // static and go through current().
  return reaper_plugin_info_t{kReaperCallerVersion, nullptr, &SimulatedHost::register_entry,
                              &SimulatedHost::get_func};
}

int SimulatedHost::register_entry(const char* name, void* payload) {
  SimulatedHost* host = current();
  if (host == nullptr || name == nullptr) {
    return 0;
  }
  return host->register_item(name, payload);
}

void* SimulatedHost::get_func(const char* name) {
  SimulatedHost* host = current();
  if (host == nullptr || name == nullptr) {
    return nullptr;
  }
  return host->lookup(name);
}

int SimulatedHost::register_item(std::string_view name, void* payload) {
  // Logged before any check, so the log also holds unknown names and refused registrations.
  registration_log_.emplace_back(name);
  if (name == "custom_action") {
    const auto* record = static_cast<const custom_action_register_t*>(payload);
    if (record == nullptr || record->idStr == nullptr || record->idStr[0] == '\0') {
      return 0;
    }
    const std::string_view id = record->idStr;
    // An id is unique within its section; the same id in another section gets a command of its
    // own.
    const bool duplicate = std::any_of(
        custom_actions_.begin(), custom_actions_.end(), [&](const CustomAction& action) {
          return action.section == record->uniqueSectionId && action.id == id;
        });
    if (duplicate) {
      return 0;
    }
    // Taken only after the checks, so a refused registration uses up no number. Removing an action
    // does not give its number back.
    const int command = next_command_id_++;
    custom_actions_.push_back(CustomAction{record->uniqueSectionId, std::string(id),
                                           record->name != nullptr ? record->name : "", command,
                                           record});
    return command;
  }
  if (name == "-custom_action") {
    const auto* record = static_cast<const custom_action_register_t*>(payload);
    if (record == nullptr || record->idStr == nullptr) {
      return 0;
    }
    const std::string_view id = record->idStr;
    // Matches on section and id, not on the record's address, so the extension may unregister with
    // a different record of the same content.
    return std::erase_if(custom_actions_,
                         [&](const CustomAction& action) {
                           return action.section == record->uniqueSectionId && action.id == id;
                         }) != 0
               ? 1
               : 0;
  }
  if (name == "hookcommand") return add_callback(command_hooks_, payload) ? 1 : 0;
  if (name == "hookcommand2") return add_callback(command_hooks2_, payload) ? 1 : 0;
  if (name == "timer") return add_callback(timers_, payload) ? 1 : 0;
  if (name == "-hookcommand") return remove_callback(command_hooks_, payload) ? 1 : 0;
  if (name == "-hookcommand2") return remove_callback(command_hooks2_, payload) ? 1 : 0;
  if (name == "-timer") return remove_callback(timers_, payload) ? 1 : 0;
  if (name == "csurf_inst") return surfaces_.add(payload) ? 1 : 0;
  if (name == "-csurf_inst") return surfaces_.remove(payload) ? 1 : 0;
  return 0;
}

// Offers the command to the hookcommand functions, then to the hookcommand2 ones, and stops at the
// first that takes it. Only then does the host try its own project tab and transport commands.
// True means a hook took it; a command the host carried out itself still returns false.
bool SimulatedHost::run_command(int command, int flag) {
  commands_.push_back(command);
  if (host_dialogs_open_ > 0) commands_in_dialogs_.push_back(command);
  // Copies: a hook may register or unregister hooks while it runs.
  const auto hooks = command_hooks_;
  for (HookCommandFn hook : hooks) {
    // The copy alone is not enough: a hook that an earlier one has just unregistered must not be
    // called. One added meanwhile is not in the copy and waits for the next command.
    if (still_registered(command_hooks_, hook) && hook(command, flag)) {
      return true;
    }
  }
  const auto hooks2 = command_hooks2_;
  for (HookCommand2Fn hook : hooks2) {
    // An action run from the action list: value 63, no high-resolution value, absolute mode.
    if (still_registered(command_hooks2_, hook) && hook(nullptr, command, 63, -1, 0, nullptr)) {
      return true;
    }
  }
  if (run_project_tab_command(*this, command)) return false;
  // Read before the command runs, so announce_play_state can tell whether anything changed.
  const int state_before = project().play_state;
  run_transport_command(project(), command, clock_.now());
  announce_play_state(state_before);
  return false;
}

void SimulatedHost::announce_play_state(int state_before) {
  const int state = project().play_state;
  if (state == state_before) return;
  if (!transport_rolling(project())) touch_polling_.stop();
  surfaces_.set_play_state((state & kPlayStatePlaying) != 0, (state & kPlayStatePaused) != 0,
                           (state & kPlayStateRecording) != 0);
}

void SimulatedHost::crash(const char* what) {
  std::fprintf(stderr, "simulated host crashed: %s\n", what);
  std::fflush(stderr);
  // Ends the process without running destructors, so no host writes its extension state on this
  // path. Output is flushed by hand for the same reason.
  std::_Exit(kSimulatedCrashExitCode);
}

void SimulatedHost::run_timers() {
  // Between two runs: the point a surface's edit held is committed, and the surfaces hear of
  // the host's own edits that announce themselves late.
  project().undo.flush_pending();
  // Playback stops at the project's end, but a recording may run on past it.
  if (stop_at_end_ && (project().play_state & kPlayStatePlaying) != 0 &&
      (project().play_state & kPlayStateRecording) == 0 &&
      play_position(project(), clock_.now()) >= project_end(project())) {
    stop_playback(project());
  }
  // The track may have been removed since the edit was noted, so its handle is checked against the
  // live tracks first.
  surfaces_.deliver_deferred(
      [](MediaTrack* track) { return Track::from_handle(track) != nullptr; });
  // Comes before run_automation, whose callback below reads the touch state this call updates.
  touch_polling_.ask(project(), surfaces_);
  surfaces_.run();
  run_automation(project(), clock_.now(), automation_override_,
                 [this](Track& track, AutomatedControl control) {
                   return touch_polling_.touched(track, control == AutomatedControl::pan ? 1 : 0);
                 });
  announce_automation();
  // Timers run last, after this cycle's automation and surface updates, from a copy because a
  // timer may unregister itself or others.
  const auto timers = timers_;
  for (TimerFn timer : timers) {
    if (still_registered(timers_, timer)) {
      timer();
    }
  }
}

// While automation plays, the host tells the surfaces every automated control's value on every
// cycle, moved or not.
void SimulatedHost::announce_automation() {
  Project& current = project();
  const auto announce = [this](Track& track) {
    if (track.volume_automation.engaged && !track.volume_automation.envelope.empty()) {
      surfaces_.set_volume(track.handle(), shown_control(track, AutomatedControl::volume), nullptr);
    }
    if (track.pan_automation.engaged && !track.pan_automation.envelope.empty()) {
      surfaces_.set_pan(track.handle(), shown_control(track, AutomatedControl::pan), nullptr);
    }
  };
  // The master is not among the numbered tracks, so it is announced apart.
  announce(current.master());
  for (int i = 0; i < current.track_count(); ++i) announce(*current.track(i));
}

// Clears only what was recorded; queued dialog actions and answers stay for the next box.
void SimulatedHost::clear_messages() {
  message_boxes_.clear();
  console_text_.clear();
}

int SimulatedHost::show_message_box(const char* text, const char* title, int type) {
  message_boxes_.push_back(
      MessageBoxRecord{text != nullptr ? text : "", title != nullptr ? title : "", type});
  // Type 0 has only OK; types 1 to 5 offer a choice (2 and 4 without Cancel).
  constexpr int kOk = 1;
  constexpr int kCancel = 2;
  constexpr int kNo = 7;
  // A box without a choice is recorded but uses up no queued action or answer.
  if (type <= 0 || type > 5) return kOk;
  if (!dialog_actions_.empty()) {
    // Taken off the queue before it runs, because the action may open another box, which then gets
    // the next action. That inner box also takes its answer first. An empty action uses up its
    // turn and does nothing.
    const std::function<void()> action = std::move(dialog_actions_.front());
    dialog_actions_.erase(dialog_actions_.begin());
    if (action) action();
  }
  if (!dialog_answers_.empty()) {
    const int answer = dialog_answers_.front();
    dialog_answers_.erase(dialog_answers_.begin());
    return answer;
  }
  // With no answer queued, type 4 returns 7 and type 3 returns 2.
  return type == 2 || type == 4 ? kNo : kCancel;
}

void SimulatedHost::show_console_message(const char* text) {
  if (text != nullptr) {
    console_text_ += text;
  }
}

}  // namespace tallywick::sim
