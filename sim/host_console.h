#pragma once

// The running host's command line: what a user would do in REAPER, typed one command per line.
// What REAPER announces to its control surfaces when the user does it, the command announces
// too (set, arm, select, the transport commands, project switches and the structure edits of
// track, send and fx).
//
//   status                     run the extension's status action; the message box text is printed
//   action ID|"NAME"           run one of the extension's actions by its id or name (e.g.
//                              TALLYWICKEDITCHECK); what it shows is printed
//   answer yes|no|ok|cancel    the button the user presses in the next box that has a choice
//   project N                  switch to project tab N (as `list` numbers them)
//   project open FILE          open a project file in a new tab and switch to it
//   play | stop | pause | record | next | prev
//                              the host's transport and marker commands (sim/transport.h)
//   undo                       the host's undo command: the newest undo point is undone
//   history                    the undo points, oldest first, with what each covers
//   automation TRACK [MODE]    a track's automation mode, envelopes and groups; MODE sets the
//                              mode (trim, read, touch, write, latch, preview or 0-5)
//   override [MODE|none]       the global automation override (MODE or bypass)
//   groups                     the track groups and their members
//   transport                  play state, play position and edit cursor
//   set TRACK KEY VALUE        change a track: TRACK is its number, "master" or its "quoted name"
//   peak TRACK LEFT [RIGHT]    pin a track's meter to these linear peaks
//   signal TRACK KIND [LEVEL]  what a track plays: fixed, silence, tone, swell, burst or mix
//   arm TRACK on|off           arm or disarm a track for recording
//   select TRACK...            select exactly these tracks (none: clear the selection)
//   fx TRACK                   the track's FX chain with every parameter's value
//   reduction TRACK FX DB|auto pin (or free again) a compressor's gain reduction
//   device [KEY VALUE | none]  the audio device's values (GetAudioDeviceInfo, e.g. SRATE 44100)
//   list                       the project tabs and the current project's tracks
//   track insert POS [NAME] | track delete TRACK | track move TRACK POS
//                              change the track list (positions count from 1)
//   send add TRACK DEST | send remove TRACK N
//                              add a send to another track, remove the track's send N
//   fx insert TRACK POS NAME | fx delete TRACK FX | fx move TRACK FX POS
//   fx into TRACK FX CONTAINER | fx out TRACK FX
//                              change an FX chain; FX is a position from 1, "C.I" item I of
//                              the container at C (sim/host_console_structure.cpp)
//   help | quit

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulated_host.h"

namespace tallywick::sim {

// Splits a command line at blanks; "double quotes" group words (no escapes inside).
std::vector<std::string> split_command_line(std::string_view line);

class HostConsole {
 public:
  enum class Outcome { keep_running, quit };

  // Results go to `out`, complaints to `err`.
  HostConsole(SimulatedHost& host, std::ostream& out, std::ostream& err)
      : host_(host), out_(out), err_(err) {}

  Outcome execute(std::string_view line);
  static const char* help_text();
  // Prints what the extension showed outside a command (from its timer, e.g. a report that
  // ends after some host cycles) and clears it; the running host calls it after every cycle.
  void print_messages();

 private:
  void status();
  void action(const std::vector<std::string>& words);
  // Runs a registered action's command and prints what it showed.
  void run_action(int command);
  void answer(const std::vector<std::string>& words);
  void project(const std::vector<std::string>& words);
  void set(const std::vector<std::string>& words);
  void transport(int command);
  void show_transport();
  void peak(const std::vector<std::string>& words);
  void signal(const std::vector<std::string>& words);
  void arm(const std::vector<std::string>& words);
  void select(const std::vector<std::string>& words);
  void fx(const std::vector<std::string>& words);
  void reduction(const std::vector<std::string>& words);
  void print_fx_chain(const std::vector<FxSlot>& chain, const std::string& indent);
  void device(const std::vector<std::string>& words);
  void list();
  void undo();
  void history();
  void automation(const std::vector<std::string>& words);
  void override_mode(const std::vector<std::string>& words);
  void groups();
  // Structure edits (sim/host_console_structure.cpp).
  void track_structure(const std::vector<std::string>& words);
  void send_structure(const std::vector<std::string>& words);
  void fx_structure(const std::vector<std::string>& words);
  void print_track_order();
  void print_sends(const Track& track);
  void print_fx_order(const Track& track);
  Track* find_track(const std::string& which);
  void announce_change(Track& track, std::string_view host_key);

  SimulatedHost& host_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace tallywick::sim
