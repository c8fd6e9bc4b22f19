// tallywick-console: a console's view of a running server, for people who build consoles and
// for trying the server out by hand.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console_commands.h"

namespace {

constexpr const char* kUsage =
    "usage: tallywick-console COMMAND [HOST] [options]\n"
    "\n"
    "commands:\n"
    "  discover [HOST]               send a UDP discovery request and print the reply\n"
    "  watch [HOST]                  live view of the mixer strips (Ctrl-C ends it)\n"
    "  download [HOST] --out FILE    fetch the update binary the server offers\n"
    "  raw [HOST]                    send JSON lines from standard input, print the replies\n"
    "\n"
    "options:\n"
    "  --port N         server port (default 9327)\n"
    "  --protocol N     protocol version to announce (default 16)\n"
    "  --timeout MS     how long to wait for replies (default 2000)\n"
    "  --out FILE       where download writes the binary\n"
    "HOST defaults to 127.0.0.1.\n";

template <typename T>
bool parse_number(std::string_view text, T& out) {
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string_view command = argv[1];
  tallywick::ConsoleOptions options;
  bool host_seen = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool has_value = i + 1 < argc;
    long long timeout_ms = 0;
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
      options.out_path = argv[++i];
    } else if (!argument.starts_with("-") && !host_seen) {
      options.host = std::string(argument);
      host_seen = true;
    } else {
      std::fprintf(stderr, "tallywick-console: bad argument '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  }

  if (command == "discover") return tallywick::run_discover(options);
  if (command == "watch") return tallywick::run_watch(options);
  if (command == "raw") return tallywick::run_raw(options);
  if (command == "download") {
    if (options.out_path.empty()) {
      std::fputs("tallywick-console: download needs --out FILE\n", stderr);
      return 2;
    }
    return tallywick::run_download(options);
  }
  std::fprintf(stderr, "tallywick-console: unknown command '%s'\n%s", argv[1], kUsage);
  return 2;
}
