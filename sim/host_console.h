#pragma once

// The running host's command line: what a user would do in REAPER, typed one command per line.
//
//   status                     run the extension's status action; the message box text is printed
//   project N                  switch to project tab N (as `list` numbers them)
//   project open FILE          open a project file in a new tab and switch to it
//   play | stop                start or stop the transport of the current project
//   set TRACK KEY VALUE        change a track: TRACK is its number, "master" or its "quoted name"
//   list                       the project tabs and the current project's tracks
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

 private:
  void status();
  void project(const std::vector<std::string>& words);
  void set(const std::vector<std::string>& words);
  void list();
  Track* find_track(const std::string& which);

  SimulatedHost& host_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace tallywick::sim
