/*
 * Turns typed command lines into actions on the simulated host. execute splits a line into words
 * and picks a handler by the first one; the handler checks its arguments, acts on the host or its
 * current project, and writes results to out_ and complaints to err_. Track edits write the Track
 * fields directly, so the handlers themselves tell the control surfaces and, in set, make the undo
 * point. Tracks, projects and FX are counted from 1 in the text and from 0 in the code.
 */
#include "sim/host_console.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "sim/automation.h"
#include "sim/console_text.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_container.h"
#include "sim/fx_slot_params.h"
#include "sim/project_file.h"
#include "sim/track_audio.h"
#include "sim/track_undo.h"
#include "sim/transport.h"

namespace tallywick::sim {
namespace {

// Track info values a user can set, by host key and by a friendlier name.
struct TrackKey {
  std::string_view host_key;
  std::string_view alias;
  // A pointer to member lets one assignment in set serve the whole table. The fields are doubles,
  // switches included, so on is 1.0 and off is 0.0.
  double Track::*field;
};

// The alias also names the undo point: changing D_PAN under either name gives "Track pan".
constexpr TrackKey kTrackKeys[] = {
    {"D_VOL", "volume", &Track::volume},
    {"D_PAN", "pan", &Track::pan},
    {"B_MUTE", "mute", &Track::mute},
    {"I_SOLO", "solo", &Track::solo},
    {"I_SELECTED", "select", &Track::selected},
    {"B_SHOWINMIXER", "show", &Track::show_in_mixer},
    {"I_AUTOMODE", "automation", &Track::automation_mode},
    {"B_PHASE", "phase", &Track::phase},
    {"I_RECARM", "arm", &Track::record_arm},
    {"B_MAINSEND", "main_send", &Track::main_send},
    {"I_FXEN", "fx_enabled", &Track::fx_enabled},
};

// Reads on, true, off, false or a plain number.
std::optional<double> parse_value(std::string_view text) {
  if (text == "on" || text == "true") return 1.0;
  if (text == "off" || text == "false") return 0.0;
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12dB" stops after "12" and is refused. An empty text
  // fails as well.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// "#RRGGBB" as red, green and blue.
std::optional<int> parse_color(std::string_view text) {
  // The length is checked first because the pointers below reach to the seventh character.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  int rgb = 0;
  const auto result = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
  // Stopping early means a character that is no hex digit, as in "#12G456". "#FF8000" gives
  // 0xFF8000.
  if (result.ec != std::errc() || result.ptr != text.data() + 7) return std::nullopt;
  return rgb;
}

std::string play_state_text(int state) {
  // The state is a set of bits, so the order of the tests matters. Paused comes first because it
  // can be combined with recording, and recording comes before playing so that a state with both
  // bits reads "recording".
  if ((state & kPlayStatePaused) != 0) {
    return (state & kPlayStateRecording) != 0 ? "recording, paused" : "paused";
  }
  if ((state & kPlayStateRecording) != 0) return "recording";
  if ((state & kPlayStatePlaying) != 0) return "playing";
  return "stopped";
}

struct TransportWord {
  std::string_view word;
  int command;
};

// These words are accepted only when they stand alone on the line; execute looks them up here and
// passes the command number to transport.
constexpr TransportWord kTransportWords[] = {
    {"play", kCommandPlay},     {"stop", kCommandStop},       {"pause", kCommandPause},
    {"record", kCommandRecord}, {"next", kCommandNextMarker}, {"prev", kCommandPreviousMarker},
};

// Builds the row that list, set and arm print: number, name, volume and pan in padded columns,
// then the flags. The caller supplies the number as text, because the master has "M" instead.
std::string track_line(const std::string& number, const Track& track) {
  std::string flags;
  if (track.mute != 0.0) flags += " mute";
  if (track.solo != 0.0) flags += " solo";
  if (track.selected != 0.0) flags += " selected";
  if (track.record_arm != 0.0) flags += " armed";
  if (track.show_in_mixer == 0.0 && !track.is_master) flags += " hidden";
  // Automation beyond trim, and envelopes: `automation TRACK` tells more.
  constexpr const char* kModes[] = {"", " read", " touch", " write", " latch", " preview"};
  // Asked without an override, so that the row describes the track and not the global setting. The
  // result indexes kModes and has to lie in 0 to 5; 0 adds nothing.
  const int mode = governing_mode(track, kNoAutomationOverride);
  flags += kModes[mode];
  if (!track.volume_automation.envelope.empty() || !track.pan_automation.envelope.empty()) {
    flags += " envelope";
  }
  std::string line = pad("  " + number, 7) + pad(track.display_name(), 22) +
                     pad(format_db(shown_control(track, AutomatedControl::volume)), 11) +
                     pad(format_pan(shown_control(track, AutomatedControl::pan)), 6) + flags;
  // A row without flags would end in the padding of its last column.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

}  // namespace

// Splits at spaces, tabs and carriage returns, so a line that ends in CR LF reads like any other.
// A word that starts with a quote runs to the next quote and may contain blanks: set "Lead Vox"
// pan 0.5 gives four words. There is no escape for a quote inside quotes.
std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // Blanks at the end of the line must not produce an empty last word.
    if (i == line.size()) break;
    std::string word;
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      // A missing closing quote takes the rest of the line. Two quotes side by side give an empty
      // word, which is how an empty name can be typed.
      word = std::string(line.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
      i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      // A quote in the middle of a word is an ordinary character here.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        word.push_back(line[i++]);
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Kept by hand next to execute: a new command needs a branch there and an entry here.
const char* HostConsole::help_text() {
  return "commands:\n"
         "  status                  run the extension's status action\n"
         "  project N               switch to project tab N (see list)\n"
         "  project open FILE       open a project file in a new tab and switch to it\n"
         "  play | stop | pause | record | next | prev\n"
         "                          the host's transport and marker commands\n"
         "  undo                    undo the newest undo point (what the console wrote, too)\n"
         "  history                 the undo points, oldest first, with what each covers\n"
         "  automation TRACK [MODE] a track's automation mode, envelopes and groups; MODE\n"
         "                          sets it: trim, read, touch, write, latch, preview or 0-5\n"
         "  override [MODE|none]    the global automation override (a mode or bypass)\n"
         "  groups                  the track groups and their members\n"
         "  transport               play state, play position and edit cursor\n"
         "  set TRACK KEY VALUE     change a track as a user would; TRACK is its number,\n"
         "                          master, or its name in double quotes; KEY is a host key\n"
         "                          (D_VOL, D_PAN, B_MUTE, I_SOLO, I_SELECTED, ...) or one of\n"
         "                          volume_db, volume, pan, mute, solo, select, show,\n"
         "                          automation, phase, arm, main_send, fx_enabled,\n"
         "                          peak, name, color (#RRGGBB or none)\n"
         "  peak TRACK LEFT [RIGHT]  pin a track's meter to linear peaks (1.0 = 0 dBFS)\n"
         "  signal TRACK KIND [LEVEL]\n"
         "                          what a track plays: fixed, silence, tone, swell, burst, mix\n"
         "  arm TRACK on|off        arm or disarm a track for recording\n"
         "  select TRACK...         select exactly these tracks (none: clear the selection)\n"
         "  fx TRACK                the track's FX chain and parameters\n"
         "  reduction TRACK FX DB|auto\n"
         "                          pin a compressor's gain reduction (FX counts from 1)\n"
         "  device [KEY VALUE|none] the audio device (SRATE, BSIZE); none closes it\n"
         "  action ID|\"NAME\"       run an action of the extension by its id or name, e.g.\n"
         "                          TALLYWICKEDITCHECK (check how this host takes console edits)\n"
         "  answer yes|no|ok|cancel the button pressed in the next box that has a choice\n"
         "  list                    project tabs and the current project's tracks\n"
         "  track insert POS [NAME] | track delete TRACK | track move TRACK POS\n"
         "                          add, remove or reorder tracks (POS counts from 1); the\n"
         "                          surfaces hear of the new track list\n"
         "  send add TRACK DEST | send remove TRACK N\n"
         "                          add a send to another track, or remove send N (from 1);\n"
         "                          no surface hears of it, as in the host\n"
         "  fx insert TRACK POS NAME | fx delete TRACK FX | fx move TRACK FX POS\n"
         "                          add an installed plug-in (NAME or a part of it), remove or\n"
         "                          reorder an FX; FX counts from 1, C.I is item I of the\n"
         "                          container at C (3.2, deeper 3.2.1); POS: where it lands\n"
         "                          in its own chain\n"
         "  fx into TRACK FX CONTAINER | fx out TRACK FX\n"
         "                          move an FX to the end of a container, or out of its\n"
         "                          container to just after it; the surfaces hear of each FX\n"
         "                          change, a moved FX keeps its identity\n"
         "  help                    this text\n"
         "  quit                    unload the extension and exit\n";
}

// Runs one line and says whether the program should go on. A blank line does nothing. Commands
// without arguments also test the word count, so "list 3" falls through to the unknown command
// message; the others leave the count to their handler.
HostConsole::Outcome HostConsole::execute(std::string_view line) {
  const std::vector<std::string> words = split_command_line(line);
  if (words.empty()) return Outcome::keep_running;
  const std::string& command = words[0];
  if (command == "quit" || command == "exit") return Outcome::quit;
  if (command == "help") {
    out_ << help_text();
  } else if (command == "status" && words.size() == 1) {
    status();
  } else if (command == "action") {
    action(words);
  } else if (command == "answer") {
    answer(words);
  } else if (command == "project") {
    project(words);
  } else if (const auto* transport_word =
                 std::find_if(std::begin(kTransportWords), std::end(kTransportWords),
                              [&](const TransportWord& entry) { return entry.word == command; });
             transport_word != std::end(kTransportWords) && words.size() == 1) {
    // The pointer declared in the condition is still in scope here and points at the matching
    // table entry.
    transport(transport_word->command);
  } else if (command == "transport" && words.size() == 1) {
    show_transport();
  } else if (command == "peak") {
    peak(words);
  } else if (command == "signal") {
    signal(words);
  } else if (command == "arm") {
    arm(words);
  } else if (command == "select") {
    select(words);
  } else if (command == "fx" && words.size() > 2) {
    // "fx" serves two purposes. With more than one argument it changes the chain, and this test
    // has to come before the plain one, which would otherwise take every fx line.
    fx_structure(words);
  } else if (command == "fx") {
    fx(words);
  } else if (command == "track") {
    track_structure(words);
  } else if (command == "send") {
    send_structure(words);
  } else if (command == "reduction") {
    reduction(words);
  } else if (command == "device") {
    device(words);
  } else if (command == "set") {
    set(words);
  } else if (command == "list" && words.size() == 1) {
    list();
  } else if (command == "undo" && words.size() == 1) {
    undo();
  } else if (command == "history" && words.size() == 1) {
    history();
  } else if (command == "automation") {
    automation(words);
  } else if (command == "override") {
    override_mode(words);
  } else if (command == "groups" && words.size() == 1) {
    groups();
  } else {
    err_ << "unknown command '" << line << "' (try help)\n";
  }
  // Output is pushed out after each command, so someone reading it through a pipe does not wait
  // for the buffer to fill.
  out_.flush();
  return Outcome::keep_running;
}

// Looks the action up by its id each time, since the command number is known only from its
// registration. 0 stands for not found.
void HostConsole::status() {
  int command = 0;
  for (const CustomAction& action : host_.custom_actions()) {
    if (action.id == "TALLYWICKSTATUS") command = action.command;
  }
  if (command == 0) {
    err_ << "the status action is not registered\n";
    return;
  }
  run_action(command);
}

void HostConsole::action(const std::vector<std::string>& words) {
  if (words.size() != 2) {
    err_ << "usage: action ID|\"NAME\"\n";
    return;
  }
  // Accepts the id or the full name, both compared exactly; the first registered match is run.
  for (const CustomAction& registered : host_.custom_actions()) {
    if (registered.id == words[1] || registered.name == words[1]) {
      run_action(registered.command);
      return;
    }
  }
  err_ << "no action '" << words[1] << "' is registered\n";
}

void HostConsole::run_action(int command) {
  // Messages left from earlier are dropped first, so that what is printed below belongs to this
  // command.
  host_.clear_messages();
  if (!host_.run_command(command)) {
    err_ << "no command hook handled command " << command << "\n";
    return;
  }
  print_messages();
}

// Prints the message boxes and then the console text, whatever order they were made in, and clears
// both so that nothing is printed twice.
void HostConsole::print_messages() {
  if (host_.message_boxes().empty() && host_.console_text().empty()) return;
  for (const MessageBoxRecord& box : host_.message_boxes()) {
    out_ << box.text;
    // Text that does not end its line gets a line break, so the next box starts on a new one;
    // back() must not be called on an empty text.
    if (!box.text.empty() && box.text.back() != '\n') out_ << '\n';
  }
  out_ << host_.console_text();
  host_.clear_messages();
  out_.flush();
}

void HostConsole::answer(const std::vector<std::string>& words) {
  // The buttons' numbers as MB returns them.
  static constexpr std::pair<std::string_view, int> kButtons[] = {
      {"ok", 1}, {"cancel", 2}, {"yes", 6}, {"no", 7}};
  if (words.size() == 2) {
    for (const auto& [name, button] : kButtons) {
      if (words[1] != name) continue;
      // The answer is given in advance: it is stored with the host now, before the action that
      // opens the box is run.
      host_.answer_next_dialog(button);
      out_ << "the next box with a choice is answered " << name << "\n";
      return;
    }
  }
  err_ << "usage: answer yes|no|ok|cancel\n";
}

// Switches to an existing tab or opens a file in a new one. A file that fails to load changes
// nothing, since the project is added only after the check.
void HostConsole::project(const std::vector<std::string>& words) {
  if (words.size() == 3 && words[1] == "open") {
    ProjectLoadResult loaded = load_project_file(words[2]);
    if (loaded.project == nullptr) {
      err_ << "cannot open " << words[2] << ": " << loaded.error << "\n";
      return;
    }
    // Ownership passes to the host here, so loaded.project must not be used afterwards; the
    // returned index is what identifies the tab.
    const int index = host_.add_project(std::move(loaded.project));
    host_.switch_project(index);
    out_ << "project " << index + 1 << " opened and current\n";
    return;
  }
  const auto number = words.size() == 2 ? parse_int(words[1]) : std::nullopt;
  // Tabs are typed from 1, so "project 2" asks for index 1. switch_project refuses an index it
  // cannot use, and the usage line then shows the valid range.
  if (!number || !host_.switch_project(*number - 1)) {
    err_ << "usage: project N (1 to " << host_.project_count() << ") | project open FILE\n";
    return;
  }
  out_ << "project " << *number << " current\n";
}

// Tries "master", then a number, then a name. A text that parses as a number is never looked up as
// a name, so a track called "3" is reached only by its position. Callers must handle null.
Track* HostConsole::find_track(const std::string& which) {
  if (which == "master") return &host_.project().master();
  if (const auto number = parse_int(which)) return host_.project().track(*number - 1);
  return host_.project().find_track(which);
}

// Changes one value as an edit in the host's window would. For a value from the key table the
// order is fixed: record the change, write the field, announce it to the surfaces, then add the
// undo point, which has to see the new value to find a difference. The name and color keys are
// handled first because their texts are not numbers.
void HostConsole::set(const std::vector<std::string>& words) {
  if (words.size() != 4) {
    err_ << "usage: set TRACK KEY VALUE\n";
    return;
  }
  Track* track = find_track(words[1]);
  if (track == nullptr) {
    err_ << "no track " << words[1] << "\n";
    return;
  }
  const std::string& key = words[2];
  const std::string& text = words[3];
  // An edit with the mouse ends with the undo point the host makes for it (selection is no undo
  // state, the host's default).
  const auto undo_point = [track](std::string_view what) {
    // A track need not belong to a project, and without one there is no undo history to add to.
    if (track->project != nullptr) {
      track->project->undo.add_point_if_changed("Track " + std::string(what));
    }
  };
  if (key == "name") {
    track->name = text;
    const std::string shown = track->display_name();
    host_.surfaces().set_track_title(track->handle(), shown.c_str());
  } else if (key == "color") {
    record_info_change(*track, "I_CUSTOMCOLOR");
    if (text == "none") {
      track->color = 0;
    } else if (const auto rgb = parse_color(text)) {
      // Takes the packed number apart, highest byte first: "#FF8000" becomes 255, 128 and 0.
      track->set_custom_color((*rgb >> 16) & 0xFF, (*rgb >> 8) & 0xFF, *rgb & 0xFF);
    } else {
      err_ << "color takes #RRGGBB or none\n";
      return;
    }
    undo_point("color");
  } else if (const auto value =
                 text == "-inf" ? std::optional<double>(-INFINITY) : parse_value(text)) {
    if (key == "volume_db") {
      record_info_change(*track, "D_VOL");
      // Decibels become a linear factor: -20 gives 10^-1 = 0.1 and 0 gives 1.0. The text -inf
      // stands for silence and is stored as 0.
      track->volume = std::isinf(*value) ? 0.0 : std::pow(10.0, *value / 20.0);
      announce_change(*track, "D_VOL");
      undo_point("volume");
    } else if (key == "peak") {
      track->peak = {*value, *value};
      // Pinning sets both channels to the one value and also switches the track to the fixed
      // signal, as the peak command does.
      track->signal.kind = MeterSignal::Kind::fixed;
    } else {
      const TrackKey* found = nullptr;
      for (const TrackKey& entry : kTrackKeys) {
        if (key == entry.host_key || key == entry.alias) found = &entry;
      }
      if (found == nullptr) {
        err_ << "unknown key " << key << " (try help)\n";
        return;
      }
      record_info_change(*track, found->host_key);
      // Writes through the table's member pointer: "set 2 pan 0.5" stores 0.5 in the second
      // track's pan.
      track->*(found->field) = *value;
      announce_change(*track, found->host_key);
      if (found->host_key != "I_SELECTED") undo_point(found->alias);
    }
  } else {
    err_ << "not a number: " << text << "\n";
    return;
  }
  // Shows the row as it stands after the edit, so the user sees what took effect.
  out_ << track_line(track->is_master ? "M" : std::to_string(track->index + 1), *track) << "\n";
}

// A change made in the host's window is announced to the surfaces as the host announces it:
// the strip's volume, pan, mute, solo, selection and record arm. Colour, visibility, polarity,
// the main send, the automation mode and the track's FX switch are not announced.
void HostConsole::announce_change(Track& track, std::string_view host_key) {
  ControlSurfaces& surfaces = host_.surfaces();
  MediaTrack* const handle = track.handle();
  if (host_key == "D_VOL") {
    // Surfaces get the value that track_line displays, taken from shown_control, and not the raw
    // field; pan is treated the same way.
    surfaces.set_volume(handle, shown_control(track, AutomatedControl::volume), nullptr);
  } else if (host_key == "D_PAN") {
    surfaces.set_pan(handle, shown_control(track, AutomatedControl::pan), nullptr);
  } else if (host_key == "B_MUTE") {
    surfaces.set_mute(handle, track.mute != 0.0, nullptr);
  } else if (host_key == "I_SOLO") {
    // A solo value may be any nonzero number, such as 2; surfaces are told only on or off.
    surfaces.set_solo(handle, track.solo != 0.0, nullptr);
  } else if (host_key == "I_SELECTED") {
    surfaces.set_selected(handle, track.selected != 0.0, nullptr);
  } else if (host_key == "I_RECARM") {
    surfaces.set_record_arm(handle, track.record_arm != 0.0, nullptr);
  }
}

// Lists the tabs with the numbers that "project N" takes, then the current project's tracks with
// the numbers other commands take, and the master last.
void HostConsole::list() {
  for (int i = 0; i < host_.project_count(); ++i) {
    Project* project = host_.project(i);
    out_ << "project " << i + 1 << (i == host_.current_project_index() ? " (current)" : "") << ": "
         << (project->file_name.empty() ? "(unsaved)" : project->file_name) << ", "
         << project->track_count() << " tracks, " << play_state_text(project->play_state) << "\n";
  }
  Project& current = host_.project();
  for (int i = 0; i < current.track_count(); ++i) {
    out_ << track_line(std::to_string(i + 1), *current.track(i)) << "\n";
  }
  out_ << track_line("M", current.master()) << "\n";
}

}  // namespace tallywick::sim

namespace tallywick::sim {

// Shows the state after the command has run, so the line reflects its effect.
void HostConsole::transport(int command) {
  host_.run_command(command);
  show_transport();
}

void HostConsole::show_transport() {
  const Project& project = host_.project();
  // The play position is worked out for the host clock's present time; under a manual clock,
  // repeating the command gives the same position until the clock or the transport is changed.
  out_ << play_state_text(project.play_state) << " at "
       << seconds_text(play_position(project, host_.clock().now())) << ", edit cursor "
       << seconds_text(project.edit_cursor) << "\n";
}

// Each value is worked out only if the one before it exists, so a wrong word count, an unknown
// track and a bad number all end in the same usage line, before anything is changed.
void HostConsole::peak(const std::vector<std::string>& words) {
  Track* track = words.size() == 3 || words.size() == 4 ? find_track(words[1]) : nullptr;
  const auto left = track != nullptr ? parse_value(words[2]) : std::nullopt;
  // With one level given, the right channel copies the left: "peak 1 0.5" pins both to 0.5.
  const auto right = left && words.size() == 4 ? parse_value(words[3]) : left;
  if (!left || !right) {
    err_ << "usage: peak TRACK LEFT [RIGHT] (an existing track, linear peaks)\n";
    return;
  }
  track->signal.kind = MeterSignal::Kind::fixed;
  track->peak = {*left, *right};
  out_ << track->display_name() << " meter pinned\n";
}

void HostConsole::signal(const std::vector<std::string>& words) {
  Track* track = words.size() == 3 || words.size() == 4 ? find_track(words[1]) : nullptr;
  const auto kind = track != nullptr ? signal_kind_from_name(words[2]) : std::nullopt;
  const auto level = kind && words.size() == 4 ? parse_value(words[3]) : std::optional<double>();
  // A level that was typed but cannot be read is an error, while one left out is fine and keeps
  // the track's former level.
  if (!kind || (words.size() == 4 && !level)) {
    err_ << "usage: signal TRACK fixed|silence|tone|swell|burst|mix [LEVEL]\n";
    return;
  }
  track->signal.kind = *kind;
  if (level) track->signal.level = *level;
  out_ << track->display_name() << " plays " << signal_kind_name(*kind) << "\n";
}

void HostConsole::arm(const std::vector<std::string>& words) {
  Track* track = words.size() == 3 ? find_track(words[1]) : nullptr;
  const auto on = track != nullptr ? parse_value(words[2]) : std::nullopt;
  // The order of the two tests matters: a value exists only when the track was found, so is_master
  // is not read through a null pointer.
  if (!on || track->is_master) {
    err_ << "usage: arm TRACK on|off (not the master)\n";
    return;
  }
  // Any nonzero number arms the track and is stored as exactly 1.
  track->record_arm = *on != 0.0 ? 1.0 : 0.0;
  announce_change(*track, "I_RECARM");
  out_ << track_line(std::to_string(track->index + 1), *track) << "\n";
}

// Finds every named track before touching the selection, so one unknown name leaves everything as
// it was. With no names, the chosen list is empty and all tracks are deselected.
void HostConsole::select(const std::vector<std::string>& words) {
  std::vector<Track*> chosen;
  for (std::size_t i = 1; i < words.size(); ++i) {
    Track* track = find_track(words[i]);
    if (track == nullptr) {
      err_ << "no track " << words[i] << "\n";
      return;
    }
    chosen.push_back(track);
  }
  Project& project = host_.project();
  // As a click in the track list: every track whose selection changed is announced, then the
  // track the user picked.
  const auto pick = [&](Track& track) {
    const double selected =
        std::find(chosen.begin(), chosen.end(), &track) != chosen.end() ? 1.0 : 0.0;
    // Tracks that already have the wanted state are passed over, so surfaces hear only of real
    // changes.
    if (selected == track.selected) return;
    track.selected = selected;
    host_.surfaces().set_selected(track.handle(), selected != 0.0, nullptr);
  };
  pick(project.master());
  for (int i = 0; i < project.track_count(); ++i) pick(*project.track(i));
  // Comes after all the single changes, so a surface that reacts by reading the selection finds it
  // complete. The first track typed counts as the one picked.
  if (!chosen.empty()) host_.surfaces().track_selected(chosen.front()->handle());
  out_ << chosen.size() << " selected\n";
}

void HostConsole::fx(const std::vector<std::string>& words) {
  Track* track = words.size() == 2 ? find_track(words[1]) : nullptr;
  if (track == nullptr) {
    err_ << "usage: fx TRACK\n";
    return;
  }
  if (track->fx.empty()) out_ << track->display_name() << ": no FX\n";
  // Has to run before printing, since plug-ins work out their reduction while audio is processed.
  render_track(*track, host_.clock().now());  // the compressors' reduction of this moment
  print_fx_chain(track->fx, "  ");
}

// A chain's slots in order, a container's items indented under it and numbered by their
// position inside it.
void HostConsole::print_fx_chain(const std::vector<FxSlot>& chain, const std::string& indent) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const FxSlot& slot = chain[i];
    // Empty slots are skipped because the parameter functions need a plug-in, but they still use
    // up a number, so the numbers printed match the slots' positions.
    if (slot.plugin == nullptr) continue;
    out_ << indent << i + 1 << " " << slot.plugin->name() << (slot.enabled ? "" : " (bypassed)")
         << (slot.offline ? " (offline)" : "") << "\n";
    // The count includes the host's own two, so Bypass and Wet end each plug-in's list, even for a
    // container, which has no others.
    for (int p = 0; p < slot_param_count(slot); ++p) {
      out_ << indent << "    " << pad(slot_param_name(slot, p), 18)
           << format_slot_param(slot, p, slot_param_normalized(slot, p)) << "\n";
    }
    // Plug-ins that report no reduction return nothing here and get no line.
    if (const auto reduction = slot.plugin->named_config("GainReduction_dB")) {
      out_ << indent << "    " << pad("GainReduction_dB", 18) << *reduction << "\n";
    }
    if (const FxContainer* container = as_container(slot)) {
      // Calls itself for the items with four more blanks of indent; numbering starts at 1 again
      // inside each container.
      print_fx_chain(container->items(), indent + "    ");
    }
  }
}

// Pins or releases the reduction of a ReaComp in the track's top-level chain; items inside
// containers are not reached by this number.
void HostConsole::reduction(const std::vector<std::string>& words) {
  Track* track = words.size() == 4 ? find_track(words[1]) : nullptr;
  const auto fx = track != nullptr ? parse_int(words[2]) : std::nullopt;
  ReaComp* compressor = nullptr;
  if (fx && *fx >= 1 && static_cast<std::size_t>(*fx) <= track->fx.size()) {
    // The cast gives null for an empty slot or another kind of plug-in, which ends in the usage
    // line below.
    compressor = dynamic_cast<ReaComp*>(track->fx[static_cast<std::size_t>(*fx - 1)].plugin.get());
  }
  const auto db =
      compressor != nullptr && words[3] != "auto" ? parse_value(words[3]) : std::optional<double>();
  // An empty value has two meanings, so the word itself is tested again: "auto" is valid without a
  // number, anything else is not.
  if (compressor == nullptr || (words[3] != "auto" && !db)) {
    err_ << "usage: reduction TRACK FX DB|auto (FX: a ReaComp's position, from 1)\n";
    return;
  }
  // An empty value removes the pin, and the compressor follows its input again.
  compressor->set_fixed_reduction(db);
  out_ << "reduction " << (db ? "pinned" : "follows the input") << "\n";
}

void HostConsole::device(const std::vector<std::string>& words) {
  // A reference to the host's own map, so the edits below take effect at once.
  auto& device = host_.audio_device();
  if (words.size() == 2 && words[1] == "none") {
    device.clear();
  } else if (words.size() == 3) {
    // Adds the key or replaces its value. Key and value are kept as typed text, without a check.
    device[words[1]] = words[2];
  } else if (words.size() != 1) {
    err_ << "usage: device [KEY VALUE | none]\n";
    return;
  }
  if (device.empty()) out_ << "no audio device open\n";
  // Each accepted form ends with the full list, so "device" alone is the way to look at it.
  for (const auto& [key, value] : device) out_ << key << " " << value << "\n";
}

}  // namespace tallywick::sim
