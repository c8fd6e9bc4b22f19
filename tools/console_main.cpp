// tallywick-console: a console's view of a running server, for people who build consoles and
// for trying the server out by hand.

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console_commands.h"
#include "net/socket_platform.h"

namespace {

// `--help` prints this to standard output, and `usage_error` appends it to its message. The
// commands and options are spelled out by hand, so a change to `kCommands` or to the option chain
// in `main` has to be repeated here.
constexpr const char* kUsage =
    "usage: tallywick-console COMMAND [HOST] [ARGUMENTS] [options]\n"
    "\n"
    "commands:\n"
    "  discover [HOST]                  send a UDP discovery request and print the reply\n"
    "  watch [HOST]                     live view of the strips with meters and keys (q quits)\n"
    "  download [HOST] --out FILE       fetch the update binary the server offers\n"
    "  raw [HOST]                       send JSON lines from standard input, print the replies\n"
    "  set [HOST] TRACK CONTROL VALUE   one channel or send control, e.g. set 2 gain 228,\n"
    "                                   set 1 send_gain 220 --send 0, set master mute 1\n"
    "  transport [HOST] ACTION          play_pause, stop, previous_marker, next_marker, undo\n"
    "  fx [HOST] TRACK                  the track's FX chain with every parameter\n"
    "  fx-set [HOST] TRACK FX PARAM VALUE [--db]\n"
    "                                   move a parameter (index or name): VALUE per mille\n"
    "                                   0..1000, or decibels -120..+20 with --db\n"
    "  eq [HOST] TRACK [--svg FILE] [--open]\n"
    "                                   the track's EQ bands; --svg draws the server's curve,\n"
    "                                   --open inserts an EQ when the track has none\n"
    "  eq-set [HOST] TRACK BAND FIELD VALUE\n"
    "                                   edit band 0..5: type (low-pass, high-pass, low-shelf,\n"
    "                                   high-shelf, band, notch), enabled (on/off), freq (Hz),\n"
    "                                   gain (dB), q; inserts an EQ when the track has none\n"
    "\n"
    "TRACK is REAPER's track number (1 is the first track, the \"track\" column of watch) or\n"
    "\"master\"; FX, PARAM and BAND are the numbers fx and eq list. CONTROL values are the\n"
    "wire's own: gain 0..260 half steps (240 is 0 dB), pan -100..100, switches 0/1,\n"
    "automation 0..4. The FX and EQ commands select the track in REAPER, as the server reads\n"
    "FX only for the selected strip.\n"
    "\n"
    "options:\n"
    "  --port N         server port (default 9327)\n"
    "  --protocol N     protocol version to announce (default 16)\n"
    "  --timeout MS     how long to wait for replies (default 2000)\n"
    "  --out FILE       where download writes the binary\n"
    "  --send N         set: the send a send control addresses\n"
    "  --fx N           eq, eq-set: which EQ when the chain has several\n"
    "  --db             fx-set: VALUE in decibels\n"
    "  --svg FILE       eq: write the EQ curve as an SVG picture\n"
    "  --open           eq: insert an EQ when the track has none\n"
    "HOST defaults to 127.0.0.1.\n"
    "\n"
    "A REAPER locked to one console (\"TALLYWICK: allow only the console connected now\")\n"
    "answers nothing from any other address: discover then says \"no discovery reply\", and\n"
    "the other commands find the connection closed at once. Run this tool from the allowed\n"
    "address, or run \"TALLYWICK: allow any console\" in REAPER; REAPER's status action\n"
    "names the address it is locked to and the addresses it refused.\n";

// Succeeds only when the number takes up the whole text and fits `T`, so "93x" and an empty text
// are refused. `out` is written only on success, which keeps an option's default in place when its
// value is bad.
template <typename T>
bool parse_number(std::string_view text, T& out) {
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  out = value;
  return true;
}

// A negative number is a value, not an option.
bool is_positional(std::string_view argument) {
  // "-6" and "-.5" count as values, which `fx-set --db` and pan need, while "--db" and a lone "-"
  // do not. The size is tested first so that `argument[1]` exists.
  return !argument.starts_with("-") ||
         (argument.size() > 1 &&
          (std::isdigit(static_cast<unsigned char>(argument[1])) != 0 || argument[1] == '.'));
}

// The argument count does double duty: it validates the call and tells whether a HOST was given.
struct CommandShape {
  std::string_view name;
  std::size_t arguments;  // positional arguments besides the optional HOST
  int (*run)(const tallywick::ConsoleOptions&);
};

// The command functions index `options.arguments` without checking its size, as `run_fx_set` does
// up to `args[3]`. Each count must therefore cover the highest index its function reads.
constexpr CommandShape kCommands[] = {
    {"discover", 0, tallywick::run_discover},
    {"watch", 0, tallywick::run_watch},
    {"download", 0, tallywick::run_download},
    {"raw", 0, tallywick::run_raw},
    {"set", 3, tallywick::run_set},
    {"transport", 1, tallywick::run_transport},
    {"fx", 1, tallywick::run_fx},
    {"fx-set", 4, tallywick::run_fx_set},
    {"eq", 1, tallywick::run_eq},
    {"eq-set", 4, tallywick::run_eq_set},
};

// `message` is used as a printf format and must hold exactly one `%s` for `argument`. The return
// value is the exit status for wrong usage, so callers can return it directly.
int usage_error(const char* message, const char* argument) {
  std::fprintf(stderr, "tallywick-console: ");
  std::fprintf(stderr, message, argument);
  std::fprintf(stderr, "\n%s", kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // `argc` is tested first so that `argv[1]` is not read when no command was given. Help that was
  // asked for goes to standard output with status 0; a missing command is an error and exits with
  // 2.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string_view command = argv[1];
  const CommandShape* shape = nullptr;
  for (const CommandShape& candidate : kCommands) {
    if (candidate.name == command) shape = &candidate;
  }
  if (shape == nullptr) return usage_error("unknown command '%s'", argv[1]);

  tallywick::ConsoleOptions options;
  std::vector<std::string> positional;
  // Options and positional arguments may be mixed in any order after the command. An option whose
  // value is missing or unreadable fails its own condition, falls through the chain and ends in
  // the last branch, as its leading dashes keep it from being positional. So `--port abc` is
  // reported as a bad argument '--port'.
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool has_value = i + 1 < argc;
    // `timeout_ms` and `index` are scratch values, so a number that parses but is out of range,
    // such as `--send -1` or `--timeout 0`, never reaches `options`.
    long long timeout_ms = 0;
    std::int32_t index = 0;
    if (argument == "--port" && has_value && parse_number(argv[i + 1], options.port)) {
      ++i;
    } else if (argument == "--protocol" && has_value &&
               parse_number(argv[i + 1], options.protocol_version)) {
      ++i;
    } else if (argument == "--timeout" && has_value && parse_number(argv[i + 1], timeout_ms) &&
               timeout_ms > 0) {
      options.timeout = std::chrono::milliseconds(timeout_ms);
      ++i;
    } else if (argument == "--out" && has_value) {
      // The next argument is taken as the path whatever it looks like, even with a leading dash.
      options.out_path = argv[++i];
    } else if (argument == "--send" && has_value && parse_number(argv[i + 1], index) &&
               index >= 0) {
      options.send_index = index;
      ++i;
    } else if (argument == "--fx" && has_value && parse_number(argv[i + 1], index) && index >= 0) {
      options.fx_index = index;
      ++i;
    } else if (argument == "--svg" && has_value) {
      options.svg_path = argv[++i];
    } else if (argument == "--db") {
      options.db = true;
    } else if (argument == "--open") {
      options.open_eq = true;
    } else if (is_positional(argument)) {
      positional.emplace_back(argument);
    } else {
      return usage_error("bad argument '%s'", argv[i]);
    }
  }
  // HOST is recognised by count alone, not by its form. `fx` takes one argument, so in `fx 2` the
  // 2 is the track, while in `fx studio 2` the surplus first one becomes the host and is removed.
  // After that the count must match exactly.
  if (positional.size() == shape->arguments + 1) {
    options.host = positional.front();
    positional.erase(positional.begin());
  }
  if (positional.size() != shape->arguments) {
    return usage_error("wrong number of arguments for '%s'", argv[1]);
  }
  options.arguments = std::move(positional);
  // `CommandShape` counts only positional arguments, so this one required option is checked by
  // hand, before any socket work.
  if (command == "download" && options.out_path.empty()) {
    std::fputs("tallywick-console: download needs --out FILE\n", stderr);
    return 2;
  }
  // Windows needs its socket library started before the first socket; elsewhere this is free.
  if (!tallywick::initialize_socket_platform()) {
    std::fputs("tallywick-console: the system's sockets cannot be started\n", stderr);
    return 1;
  }
  // The status is kept so that the socket library is shut down only after the command has
  // returned. `run_fx` and `run_fx_set` hold their `ConsoleClient` as a local, so it is already
  // destroyed by then.
  const int status = shape->run(options);
  tallywick::shutdown_socket_platform();
  return status;
}
