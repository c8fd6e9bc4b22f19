// tallywick-console watch: a live, in-place terminal view of the mixer strips.

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "console_client.h"
#include "console_commands.h"
#include "strip_table.h"

namespace tallywick {
namespace {

constexpr const char* kClientVersion = "tallywick-console 0.10.3";
constexpr std::chrono::milliseconds kReceiveSlice{100};
constexpr std::chrono::milliseconds kRetryPause{1000};

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

void draw(const std::vector<std::string>& lines) {
  std::string screen = "\x1b[H";  // home; every line clears its own rest
  for (const std::string& line : lines) screen += line + "\x1b[K\n";
  screen += "\x1b[J";  // and whatever a longer previous frame left below
  std::fwrite(screen.data(), 1, screen.size(), stdout);
  std::fflush(stdout);
}

void draw_status(const std::string& status) { draw({"TALLYWICK  " + status}); }

// Opens a connection and joins the session: resumes the previous one when there is one, else
// says hello. False when the server cannot be reached or refuses.
bool join(ConsoleClient& client, const ConsoleOptions& options) {
  if (!client.connect(options.host, options.port, options.timeout)) return false;
  if (!client.session_id().empty()) {
    const std::string session = client.session_id();
    const std::string token = client.reconnect_token();
    if (client.reconnect(kClientVersion, session, token, options.timeout) &&
        client.in_session()) {
      return true;
    }
    if (!client.connect(options.host, options.port, options.timeout)) return false;
  }
  const auto reply = client.hello(kClientVersion, options.protocol_version, options.timeout);
  if (reply && !client.in_session()) {
    draw_status("hello refused: " + reply->field("reason").as_string());
  }
  return client.in_session();
}

void pause_unless_stopping(std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (!stop_requested && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int run_watch(const ConsoleOptions& options) {
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  std::fputs("\x1b[2J", stdout);

  ConsoleClient client;
  while (!stop_requested) {
    if (!client.is_open() || !client.in_session()) {
      draw_status("connecting to " + options.host + ":" + std::to_string(options.port) + " ...");
      if (!join(client, options)) {
        client.close();
        pause_unless_stopping(kRetryPause);
        continue;
      }
    }
    // The client acknowledges each snapshot and sends keepalives while it waits here.
    const auto message = client.receive(kReceiveSlice);
    if (message && is_snapshot_type(message->type) && client.latest_snapshot()) {
      draw(render_strip_table(*client.latest_snapshot()));
    }
  }
  client.close();
  std::fputs("\n", stdout);
  return 0;
}

}  // namespace tallywick
