/*
 * Parses the command line, then drives one session: open the projects, load the extension,
 * alternate timer runs with console commands, unload. Everything runs on one thread, and the wait
 * for input doubles as the loop's sleep, bounded by the time to the next tick. A stop signal only
 * sets a flag, which the loop tests once per round, so unloading happens in normal code and not
 * inside the handler.
 */
#include "sim/host_runner.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>

#include "sim/extension_module.h"
#include "sim/host_console.h"
#include "sim/host_process.h"
#include "sim/project_file.h"
#include "sim/simulated_host.h"
#include "sim/standard_input.h"

namespace tallywick::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: tallywick-host [--extension PATH] [--project FILE]... [--timer-hz N]\n"
    "  --extension PATH   the extension to load (default: reaper_tallywick.so next to this\n"
    "                     program)\n"
    "  --project FILE     a project file to open; repeat for more tabs (default: the demo)\n"
    "  --timer-hz N       how often the host runs the extension's timers (default 30)\n"
    "Commands are read from standard input, one per line; type help for the list.\n";

// A handler may portably write only this kind of variable; 0 means no stop was asked for, since
// signal numbers are positive.
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number) { stop_signal = signal_number; }

// Lines typed on standard input, read without ever blocking the timer loop.
class InputLines {
 public:
  bool open() const { return open_; }

  // Waits up to `timeout` for input and hands every complete line to `on_line`, which returns
  // false to stop. A last line without a newline counts at end of input.
  template <typename OnLine>
  bool pump(std::chrono::milliseconds timeout, OnLine&& on_line) {
    // The end of input only clears the flag here; text already in pending_ is still handed out
    // below.
    if (input_.read(timeout, pending_) == StandardInput::Read::ended) open_ = false;
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, end);
      // The line leaves the buffer before on_line runs, so each is handled once. With
      // "help\nquit\nhe" buffered, two lines are handed out and "he" waits for the next call.
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();  // typed on a Windows console
      if (!on_line(line)) return false;
    }
    if (!open_ && !pending_.empty()) {
      const std::string line = std::move(pending_);
      pending_.clear();
      if (!on_line(line)) return false;
    }
    return true;
  }

 private:
  StandardInput input_;
  bool open_ = true;
  std::string pending_;
};

// The first project creates the host and later ones are added in the order of paths. One failure
// drops them all and returns null, while an empty list gives a default host, so null means an
// error was printed.
std::unique_ptr<SimulatedHost> open_projects(const std::vector<std::string>& paths) {
  std::unique_ptr<SimulatedHost> host;
  for (const std::string& path : paths) {
    ProjectLoadResult loaded = load_project_file(path);
    if (loaded.project == nullptr) {
      std::cerr << "tallywick-host: cannot open project " << path << ": " << loaded.error << "\n";
      return nullptr;
    }
    if (host == nullptr) {
      host = std::make_unique<SimulatedHost>(std::move(loaded.project));
    } else {
      host->add_project(std::move(loaded.project));
    }
  }
  return host != nullptr ? std::move(host) : std::make_unique<SimulatedHost>();
}

// A library that is gone must not leave a control surface behind: the host would go on calling
// it, into code that is no longer there.
void warn_of_surfaces_left(const SimulatedHost& host) {
  if (const std::size_t left = host.surfaces().registered().size(); left != 0) {
    std::cerr << "tallywick-host: the extension left " << left
              << " control surface(s) registered\n";
  }
}

}  // namespace

ParsedHostArguments parse_host_arguments(const std::vector<std::string>& arguments) {
  ParsedHostArguments parsed;
  HostOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--help" || argument == "-h") {
      parsed.message = kUsage;
      return parsed;
    }
    // An option in last place has no value and falls through to the bad-argument branch.
    if (argument == "--extension" && has_value) {
      options.extension_path = arguments[++i];
    } else if (argument == "--project" && has_value) {
      options.project_paths.push_back(arguments[++i]);
    } else if (argument == "--timer-hz" && has_value) {
      const std::string& text = arguments[++i];
      double hz = 0.0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), hz);
      // The whole text must be consumed, so "30x" fails although 30 parses. The negated range test
      // also refuses NaN, for which both comparisons are false.
      if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
          !(hz >= 0.1 && hz <= 1000.0)) {
        parsed.exit_code = 2;
        parsed.message = "tallywick-host: --timer-hz takes a rate from 0.1 to 1000\n";
        return parsed;
      }
      options.timer_hz = hz;
    } else {
      parsed.exit_code = 2;
      parsed.message = "tallywick-host: bad argument '" + argument + "'\n" + kUsage;
      return parsed;
    }
  }
  // Set only here, so each early return leaves options empty and tells the caller to exit.
  parsed.options = std::move(options);
  return parsed;
}

int run_host(const HostOptions& options) {
  // Installed before anything is loaded: a signal during startup is remembered, the loop below
  // then ends at its first test, and the extension is still unloaded.
  install_stop_handlers(on_stop_signal);
  std::unique_ptr<SimulatedHost> host = open_projects(options.project_paths);
  if (host == nullptr) return 1;

  // Declared after host and therefore destroyed before it on each return.
  ExtensionModule module;
  if (!module.open(options.extension_path)) {
    std::cerr << "tallywick-host: " << module.error() << "\n";
    return 1;
  }
  reaper_plugin_info_t record = host->plugin_info();
  if (module.load(&record) == 0) {
    std::cerr << "tallywick-host: the extension refused to load\n";
    warn_of_surfaces_left(*host);
    return 1;
  }
  std::cerr << "tallywick-host: " << options.extension_path << " loaded; timers at "
            << options.timer_hz << " Hz; type help for commands\n";

  HostConsole console(*host, std::cout, std::cerr);
  InputLines input;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / options.timer_hz));
  auto next_tick = Clock::now();
  bool running = true;
  while (running && stop_signal == 0) {
    const auto now = Clock::now();
    if (now >= next_tick) {
      host->run_timers();
      // What the extension showed from its timer, as REAPER's console window shows it.
      console.print_messages();
      // Throttled by the clock: a late tick is not made up for with a burst.
      next_tick += period;
      // With a 100 ms period, a tick due at 1000 that runs at 1250 would be due next at 1100,
      // already past, so it moves to 1350.
      if (next_tick <= now) next_tick = now + period;
    }
    // Rounded up, because rounding down would turn the last fraction of a millisecond into
    // zero-length waits that spin. The clamp below covers a tick already overdue.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_tick - Clock::now());
    running =
        input.pump(std::max(wait, std::chrono::milliseconds(0)), [&](const std::string& line) {
          return console.execute(line) == HostConsole::Outcome::keep_running;
        });
    if (!input.open()) running = false;
  }
  if (stop_signal != 0) std::cerr << "tallywick-host: stopping on signal " << stop_signal << "\n";
  module.unload();
  warn_of_surfaces_left(*host);
  std::cerr << "tallywick-host: extension unloaded, bye\n";
  return 0;
}

}  // namespace tallywick::sim
