// tallywick-console raw: JSON lines typed on standard input go out as frames; every message that
// comes back is printed on its own line. Nothing is automatic here: no acknowledgements, no
// keepalives, so the conversation is exactly what was typed.

#include <cstdio>
#include <string>

#include "console_client.h"
#include "console_commands.h"
#include "sim/standard_input.h"

namespace tallywick {
namespace {

constexpr std::chrono::milliseconds kSlice{20};
// After standard input ends, replies to the last lines still get this long to arrive.
constexpr std::chrono::milliseconds kLinger{1000};

enum class InputState { open, ended };

// Reads what standard input has, without blocking past `kSlice`, and sends complete lines.
InputState forward_input(ConsoleClient& client, sim::StandardInput& input, std::string& pending) {
  const sim::StandardInput::Read read = input.read(kSlice, pending);
  if (read == sim::StandardInput::Read::nothing) return InputState::open;
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) client.send_text(line);
  }
  if (read == sim::StandardInput::Read::data) return InputState::open;
  if (!pending.empty()) client.send_text(pending);  // a last line without a newline
  pending.clear();
  return InputState::ended;
}

// Prints messages until none arrives for `quiet`.
void print_received(ConsoleClient& client, std::chrono::milliseconds quiet) {
  while (auto message = client.receive(quiet)) {
    std::fwrite(message->text.data(), 1, message->text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

}  // namespace

int run_raw(const ConsoleOptions& options) {
  ConsoleClient::Options manual;
  manual.acknowledge_snapshots = false;
  manual.send_keepalives = false;
  ConsoleClient client(manual);
  if (!client.connect(options.host, options.port, options.timeout)) {
    std::fprintf(stderr, "tallywick-console: cannot connect to %s:%u\n", options.host.c_str(),
                 static_cast<unsigned>(options.port));
    return 1;
  }
  sim::StandardInput standard_input;
  std::string pending;
  InputState input = InputState::open;
  while (client.is_open() && input == InputState::open) {
    input = forward_input(client, standard_input, pending);
    print_received(client, kSlice);
  }
  if (client.is_open()) print_received(client, kLinger);
  if (!client.is_open()) std::fputs("tallywick-console: connection closed by the server\n", stderr);
  return 0;
}

}  // namespace tallywick
