// The module's entry point: REAPER calls ReaperPluginEntry with its plug-in record on load and
// with a null record on unload. Load starts the network server in the module's own folder and
// registers the status action, the edit check, the console lock's two actions, the two command
// hooks, the poller's timer and a hidden control surface through which the host learns that the
// console holds a fader (Touch automation); unload ends the console's open moves, undoes the
// registrations and stops the server.
// Everything here runs on the host's main thread.

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "check/edit_check.h"
#include "plugin/console_lock_actions.h"
#include "plugin/console_lock_setting.h"
#include "plugin/extension_directory.h"
#include "plugin/plugin_export.h"
#include "host/hidden_control_surface.h"
#include "host/reaper_api.h"
#include "host/reaper_types.h"
#include "mixer/track_poller.h"
#include "net/network_server.h"
#include "base/recent_events.h"
#include "base/release_version.h"
#include "base/server_log.h"

namespace tallywick {
namespace {

using RegisterFn = int (*)(const char* name, void* payload);
using GetFuncFn = void* (*)(const char* name);

// The poller is declared before the server so that, at process exit, the server (and with it
// every thread that calls into the poller) is destroyed first.
TALLYWICK_MUTEX_CONSTINIT TrackPoller track_poller;
std::unique_ptr<NetworkServer> server;

constexpr custom_action_register_t status_action{0, "TALLYWICKSTATUS",
                                                 "TALLYWICK: Show server status", nullptr};
int status_command_id = 0;
constexpr custom_action_register_t edit_check_action{
    0, "TALLYWICKEDITCHECK", "TALLYWICK: check how this REAPER takes console edits", nullptr};
int edit_check_command_id = 0;
constexpr custom_action_register_t lock_action{0, "TALLYWICKALLOWONLYCONSOLE", kLockActionName,
                                               nullptr};
int lock_command_id = 0;
constexpr custom_action_register_t unlock_action{0, "TALLYWICKALLOWANYCONSOLE", kUnlockActionName,
                                                 nullptr};
int unlock_command_id = 0;
// Where the host keeps the console lock across restarts.
ConsoleLockSetting console_lock_setting;
// The edit check's report, in the user's resource folder.
constexpr const char* kEditCheckReportFile = "TALLYWICK-edit-check.txt";
RegisterFn reaper_register = nullptr;
GetFuncFn reaper_get_func = nullptr;
ShowMessageBoxFn show_message_box = nullptr;
ShowConsoleMsgFn show_console_msg = nullptr;

bool console_touch(void* context, MediaTrack* track, int is_pan);
void host_changed(void* context, const HostChange& change);
// Registered with "csurf_inst" alongside the timer; the host asks it whether the console is
// holding a fader or pan knob, and tells it what changed in the project.
HiddenControlSurface touch_surface(&console_touch, nullptr, &host_changed);
bool touch_surface_registered = false;
// Destroyed before the poller (objects go in the reverse order of their definition): a host
// that polls the surface after the module's teardown without the unload call would otherwise
// reach the destroyed poller. The surface itself keeps no resources, so it stays callable.
struct TouchSurfaceDetach {
  TouchSurfaceDetach() = default;
  TouchSurfaceDetach(const TouchSurfaceDetach&) = delete;
  TouchSurfaceDetach& operator=(const TouchSurfaceDetach&) = delete;
  ~TouchSurfaceDetach() { touch_surface.detach(); }
} touch_surface_detach;
// The session the console's open moves belong to.
std::string gesture_session;
// The edit check while it runs on the timer's ticks (its playback probe); destroyed before the
// poller and the surface it uses.
std::unique_ptr<EditCheck> edit_check;
// The edit check's action is inside its start (its question box may be open, and the host runs
// on meanwhile): the action does not start a second one.
bool edit_check_starting = false;

bool handle_reaper_command(int command, int flag);
bool handle_reaper_command2(KbdSectionInfo* section, int command, int value, int value_hw,
                            int relative_mode, HWND window);
void poll_tracks_on_main_thread();

// Register wants untyped payloads; the host only reads the action record.
void* payload(const custom_action_register_t* record) {
  return const_cast<custom_action_register_t*>(record);
}
void* payload(HookCommandFn hook) { return reinterpret_cast<void*>(hook); }
void* payload(HookCommand2Fn hook) { return reinterpret_cast<void*>(hook); }
void* payload(TimerFn timer) { return reinterpret_cast<void*>(timer); }
void* payload(IReaperControlSurface* surface) { return surface; }

std::filesystem::path extension_directory() {
  return directory_of_object_containing(&status_action);
}

std::string make_status_text() {
  const bool running = server != nullptr && server->running();
  const NetworkServer::SessionSnapshot session =
      server != nullptr ? server->session_snapshot()
                        : NetworkServer::SessionSnapshot{"", "", "", false, 0, std::nullopt};
  const X32UpdateInfo update = server != nullptr ? server->x32_update_info() : X32UpdateInfo{};

  std::string text;
  const auto line = [&text](const std::string& content) { text.append(content).push_back('\n'); };
  line("TALLYWICK");
  line("");
  line("Purpose: Minimal REAPER-side server for TALLYWICK connection and discovery checks.");
  line("Version: " + std::string(kReleaseVersion));
  line("");
  const std::string port = std::to_string(NetworkServer::kDefaultPort);
  line("TCP port: " + port);
  line("UDP discovery port: " + port);
  line(std::string("Server status: ") + (running ? "running" : "stopped"));
  if (server != nullptr && !server->tcp_listen_failure().empty()) {
    line("TCP listener: " + server->tcp_listen_failure());
  }
  line("Current session id: " + session.session_id);
  line(std::string("Connected: ") + (session.connected ? "true" : "false"));
  line(std::string("X32 update binary: ") + (update.available ? "available" : "not available"));
  if (update.available) {
    line("X32 update filename: " + update.filename);
    line("X32 update size: " + std::to_string(update.size_bytes) + " bytes");
    line("X32 update mtime: " + std::to_string(update.mtime_unix_ms) + " ms since epoch");
  }
  line("");
  text.append(console_lock_status(server.get(), console_lock_setting));
  // What the log said lately: REAPER shows standard error to nobody on Windows and macOS.
  line("");
  line("Recent events (local time, oldest first):");
  text.append(format_recent_events(recent_events()));
  return text;
}

// In a message box, else in REAPER's console window, else on standard error. `what` names the
// text in the log line that goes before it there.
void show_text(const std::string& text, const char* what) {
  if (show_message_box != nullptr) {
    show_message_box(text.c_str(), "TALLYWICK", 0);
  } else if (show_console_msg != nullptr) {
    show_console_msg(text.c_str());
  } else {
    log_event(std::string(what) + " GUI unavailable; " + what + " follows:");
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);  // see log_event
  }
}

void show_status_gui() { show_text(make_status_text(), "status"); }

bool handle_console_lock_command(bool lock) {
  // The host calls this through C frames: nothing may escape.
  try {
    show_text(lock ? allow_only_connected_console(server.get(), console_lock_setting)
                   : allow_any_console(server.get(), console_lock_setting),
              "console lock");
  } catch (const std::exception& error) {
    log_event(std::string("console lock action failed: ") + error.what());
  } catch (...) {
    log_event("console lock action failed");
  }
  return true;
}

std::string text_of(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// The edit check's report, in REAPER's console window, in the recent events and in a file in the
// user's resource folder.
void deliver_edit_check_report(const EditCheckReport& report) {
  ReaperApi api;
  api.resolve(reaper_get_func);
  const std::string version = api.GetAppVersion != nullptr ? text_of(api.GetAppVersion()) : "";
  std::string text = format_edit_check_report(report, version);
  for (const std::string& line : edit_check_summary(report)) log_event(line);

  const std::string folder = api.GetResourcePath != nullptr ? text_of(api.GetResourcePath()) : "";
  if (folder.empty()) {
    text += "The report was not written to a file: REAPER did not name its resource folder.\n";
  } else {
    const std::filesystem::path file = std::filesystem::path(folder) / kEditCheckReportFile;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) {
      text += "This report is also in " + file.string() + "\n";
    } else {
      text += "The report could not be written to " + file.string() + "\n";
      log_event("edit check: could not write " + file.string());
    }
  }
  if (show_console_msg != nullptr) {
    show_console_msg(text.c_str());
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

// Starts the edit check; it reports at once unless its playback probe goes on on the timer.
bool console_connected_now() { return server != nullptr && server->session_snapshot().connected; }

void run_edit_check_action() {
  if (edit_check != nullptr || edit_check_starting) {
    const char* const busy =
        "TALLYWICK: the edit check is already running; its report follows when it ends.\n";
    if (show_console_msg != nullptr) show_console_msg(busy);
    log_event("edit check already running");
    return;
  }
  ReaperApi api;
  api.resolve(reaper_get_func);
  auto check = std::make_unique<EditCheck>(EditCheckContext{
      api, track_poller, touch_surface, &console_connected_now, show_message_box});
  edit_check_starting = true;
  try {
    check->start();
  } catch (const std::exception& error) {
    edit_check_starting = false;
    // Whatever started playing stops, and the check's tab is left as it is.
    check->stop(std::string("it failed: ") + error.what());
    deliver_edit_check_report(check->report());
    return;
  }
  edit_check_starting = false;
  if (check->finished()) {
    deliver_edit_check_report(check->report());
  } else {
    edit_check = std::move(check);
  }
}

// Ends a running edit check now and reports it; nothing escapes.
void stop_edit_check(const std::string& why) noexcept {
  if (edit_check == nullptr) return;
  try {
    edit_check->stop(why);
    deliver_edit_check_report(edit_check->report());
  } catch (const std::exception& error) {
    log_event(std::string("edit check failed: ") + error.what());
  } catch (...) {
    log_event("edit check failed");
  }
  edit_check.reset();
}

// One timer tick of a running edit check; true while it still runs (the console's polling
// waits meanwhile: the check's console move must not be ended by it).
bool advance_edit_check() {
  if (edit_check == nullptr) return false;
  try {
    const bool connected = server != nullptr && server->session_snapshot().connected;
    edit_check->tick(connected);
  } catch (const std::exception& error) {
    stop_edit_check(std::string("it failed: ") + error.what());
    return false;
  }
  if (!edit_check->finished()) return true;
  const std::unique_ptr<EditCheck> done = std::move(edit_check);
  deliver_edit_check_report(done->report());
  return false;
}

bool handle_edit_check_command() {
  // The host calls this through C frames: nothing may escape.
  try {
    run_edit_check_action();
  } catch (const std::exception& error) {
    log_event(std::string("edit check failed: ") + error.what());
  } catch (...) {
    log_event("edit check failed");
  }
  return true;
}

// A command the host is about to run, while the edit check plays its tab: closing that tab ends
// the check first. Never handles the command.
void notice_command_for_edit_check(int command) noexcept {
  if (edit_check == nullptr) return;
  try {
    if (!edit_check->before_host_command(command)) return;
    const std::unique_ptr<EditCheck> done = std::move(edit_check);
    deliver_edit_check_report(done->report());
  } catch (...) {
    stop_edit_check("it failed");
  }
}

bool handle_reaper_command(int command, int /*flag*/) {
  if (edit_check_command_id != 0 && command == edit_check_command_id) {
    return handle_edit_check_command();
  }
  if (lock_command_id != 0 && command == lock_command_id) return handle_console_lock_command(true);
  if (unlock_command_id != 0 && command == unlock_command_id) {
    return handle_console_lock_command(false);
  }
  notice_command_for_edit_check(command);
  if (status_command_id == 0 || command != status_command_id) return false;
  // The host calls this through C frames: nothing may escape.
  try {
    show_status_gui();
  } catch (const std::exception& error) {
    log_event(std::string("status action failed: ") + error.what());
  } catch (...) {
    log_event("status action failed");
  }
  return true;
}

bool handle_reaper_command2(KbdSectionInfo* /*section*/, int command, int /*value*/,
                            int /*value_hw*/, int /*relative_mode*/, HWND /*window*/) {
  return handle_reaper_command(command, 0);
}

bool console_touch(void* /*context*/, MediaTrack* track, int is_pan) {
  return track_poller.answer_touch_question(track, is_pan);
}

// The host calls this from inside its own calls: nothing may escape.
void host_changed(void* /*context*/, const HostChange& change) {
  try {
    track_poller.note_host_change(change);
  } catch (const std::exception& error) {
    log_event(std::string("reading an announced change failed: ") + error.what());
  } catch (...) {
    log_event("reading an announced change failed");
  }
}

void poll_tracks_on_main_thread() {
  try {
    if (advance_edit_check()) return;
    if (server == nullptr) return;
    const NetworkServer::SessionSnapshot session = server->session_snapshot();
    // A new console's moves are its own: the old one's end before they start.
    if (session.session_id != gesture_session) {
      if (track_poller.has_open_gestures()) track_poller.end_gestures();
      gesture_session = session.session_id;
    }
    // The mixer is kept fresh while a console is connected or its session is held for its
    // reconnect; commands a console queued just before leaving still get their tick. What the
    // host announces is read between ticks exactly while the ticks read the project.
    const bool polling = server->keeps_mixer_fresh() || track_poller.has_queued_commands();
    track_poller.set_host_changes_followed(polling);
    if (polling) track_poller.poll_main_thread();
    // A console that left moves nothing any more: its moves end now, not after a quiet time.
    if (!session.connected && track_poller.has_open_gestures()) track_poller.end_gestures();
  } catch (const std::exception& error) {
    log_event(std::string("timer tick failed: ") + error.what());
  } catch (...) {
    log_event("timer tick failed");
  }
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

void log_missing_functions(const ReaperApi& api) {
  const std::vector<std::string> required = api.missing_required();
  if (!required.empty()) {
    log_event("REAPER lacks required functions, the console stays unserved: " + joined(required));
  }
  const std::vector<std::string> optional = api.missing_optional();
  if (!optional.empty()) {
    log_event(
        "REAPER lacks optional functions, so console edits fall back to older calls (touch "
        "automation, undo points, group following or other surfaces' updates may be missing): " +
        joined(optional));
  }
}

void register_action(const reaper_plugin_info_t* record) {
  if (record == nullptr || record->Register == nullptr) return;
  reaper_register = record->Register;
  reaper_get_func = record->GetFunc;
  if (reaper_get_func != nullptr) {
    show_message_box = reinterpret_cast<ShowMessageBoxFn>(reaper_get_func("MB"));
    if (show_message_box == nullptr) {
      show_message_box = reinterpret_cast<ShowMessageBoxFn>(reaper_get_func("ShowMessageBox"));
    }
    show_console_msg = reinterpret_cast<ShowConsoleMsgFn>(reaper_get_func("ShowConsoleMsg"));
  }

  status_command_id = reaper_register("custom_action", payload(&status_action));
  if (status_command_id != 0) {
    reaper_register("hookcommand", payload(&handle_reaper_command));
    reaper_register("hookcommand2", payload(&handle_reaper_command2));
    log_event(std::string("registered REAPER action '") + status_action.name + "' as command " +
              std::to_string(status_command_id));
    edit_check_command_id = reaper_register("custom_action", payload(&edit_check_action));
    if (edit_check_command_id != 0) {
      log_event(std::string("registered REAPER action '") + edit_check_action.name +
                "' as command " + std::to_string(edit_check_command_id));
    }
    // The two come as a pair: a lock that no action could take off again is never offered.
    lock_command_id = reaper_register("custom_action", payload(&lock_action));
    unlock_command_id = reaper_register("custom_action", payload(&unlock_action));
    if (lock_command_id != 0 && unlock_command_id != 0) {
      log_event(std::string("registered REAPER actions '") + lock_action.name + "' and '" +
                unlock_action.name + "' as commands " + std::to_string(lock_command_id) + " and " +
                std::to_string(unlock_command_id));
    } else {
      if (lock_command_id != 0) reaper_register("-custom_action", payload(&lock_action));
      if (unlock_command_id != 0) reaper_register("-custom_action", payload(&unlock_action));
      lock_command_id = 0;
      unlock_command_id = 0;
      log_event("failed to register the console lock's REAPER actions");
    }
  } else {
    log_event("failed to register REAPER status action");
  }

  if (reaper_get_func != nullptr) {
    ReaperApi api;
    api.resolve(reaper_get_func);
    log_missing_functions(api);
    track_poller.set_api(api);
    track_poller.set_own_surface(&touch_surface);
    reaper_register("timer", payload(&poll_tracks_on_main_thread));
    reaper_register("csurf_inst", payload(touch_surface.instance()));
    touch_surface_registered = true;
    log_event("REAPER API resolved, main-thread track poller started");
  }
}

// Without its TCP listener the extension serves no console, and the log line on standard error
// reaches nobody on Windows and macOS: REAPER's console window says it, once per load.
void report_missing_listener() {
  const std::string& failure = server->tcp_listen_failure();
  if (failure.empty() || show_console_msg == nullptr) return;
  const std::string message =
      "TALLYWICK: consoles cannot connect: " + failure +
      "\nAnother program, or another REAPER running TALLYWICK, holds the port. Close it, then "
      "restart REAPER.\n";
  show_console_msg(message.c_str());
}

void unregister_action() {
  if (reaper_register == nullptr) return;
  if (status_command_id != 0) {
    reaper_register("-hookcommand", payload(&handle_reaper_command));
    reaper_register("-hookcommand2", payload(&handle_reaper_command2));
    reaper_register("-custom_action", payload(&status_action));
    status_command_id = 0;
    if (edit_check_command_id != 0) {
      reaper_register("-custom_action", payload(&edit_check_action));
      edit_check_command_id = 0;
    }
    if (lock_command_id != 0) {
      reaper_register("-custom_action", payload(&lock_action));
      lock_command_id = 0;
    }
    if (unlock_command_id != 0) {
      reaper_register("-custom_action", payload(&unlock_action));
      unlock_command_id = 0;
    }
  }
  reaper_register("-timer", payload(&poll_tracks_on_main_thread));
  if (touch_surface_registered) {
    reaper_register("-csurf_inst", payload(touch_surface.instance()));
    touch_surface_registered = false;
  }
  reaper_register = nullptr;
  reaper_get_func = nullptr;
  show_message_box = nullptr;
  show_console_msg = nullptr;
}

std::string hex_text(int value) {
  char text[16] = {};
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned int>(value));
  return text;
}

int load(const reaper_plugin_info_t* record) {
  // A record of another layout must never be read further, as the host's own samples hold.
  if (record->caller_version != kReaperCallerVersion) {
    log_event("refusing to load: host plug-in interface version " +
              hex_text(record->caller_version) + ", expected " + hex_text(kReaperCallerVersion));
    return 0;
  }
  if (record->GetFunc == nullptr) {
    log_event("refusing to load: the host offers no function lookup (GetFunc)");
    return 0;
  }
  try {
    server = std::make_unique<NetworkServer>(extension_directory(), NetworkServer::kDefaultPort,
                                             NetworkServer::kDefaultPort);
    server->set_track_poller(&track_poller);
    // The lock the host kept is in place before the listeners open: no console is served
    // unlocked after a restart.
    console_lock_setting.resolve(record->GetFunc);
    restore_console_lock(*server, console_lock_setting);
    server->start();
  } catch (const std::exception& error) {
    log_event(std::string("failed to start server: ") + error.what());
    server.reset();
    return 0;
  }
  register_action(record);
  report_missing_listener();
  log_event("extension loaded, TCP and UDP discovery listening on port " +
            std::to_string(NetworkServer::kDefaultPort));
  return 1;
}

// After an unexpected failure inside the entry: undo whatever was done, without throwing.
void abandon() noexcept {
  stop_edit_check("the extension failed while loading or unloading");
  try {
    track_poller.end_gestures();
  } catch (...) {
  }
  try {
    unregister_action();
  } catch (...) {
  }
  server.reset();
  console_lock_setting = ConsoleLockSetting{};
}

int unload() {
  // A running edit check ends first: its playback stops and its tab is left, while the host
  // can still do both and show the report.
  stop_edit_check("REAPER unloaded the extension");
  // The console's open moves end while the host can still take their last values.
  track_poller.end_gestures();
  unregister_action();
  server.reset();
  console_lock_setting = ConsoleLockSetting{};
  log_event("extension unloaded");
  return 0;
}

}  // namespace
}  // namespace tallywick

TALLYWICK_PLUGIN_EXPORT int ReaperPluginEntry(HINSTANCE /*instance*/, reaper_plugin_info_t* rec) {
  // Nothing may unwind into the host. A load that fails after the server started leaves
  // nothing behind: the host unloads the library when the entry returns 0, and no server
  // thread or registered callback may outlive its code.
  try {
    return rec != nullptr ? tallywick::load(rec) : tallywick::unload();
  } catch (const std::exception& error) {
    tallywick::log_event(std::string("extension entry failed: ") + error.what());
  } catch (...) {
    tallywick::log_event("extension entry failed");
  }
  tallywick::abandon();
  return 0;
}
