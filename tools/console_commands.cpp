/*
 * Implements the discover and download commands, which turn parsed options into one exchange with
 * the server and an exit status of 0 or 1. Discovery sends a single query and prints the raw reply
 * on stdout with a readable summary on stderr. Download goes through connect, hello and the binary
 * request in that order, because the request relies on the session id or update token that hello
 * stored in the client.
 */
#include "console_commands.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "console_client.h"
#include "console_session.h"
#include "discovery_client.h"

namespace tallywick {
namespace {

// Dividing one duration by another yields a plain count, here the microseconds since the clock's
// epoch, so runs started at different times normally use different ids.
std::uint64_t request_id_from_clock() {
  return static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch() / std::chrono::microseconds(1));
}

}  // namespace

int run_discover(const ConsoleOptions& options) {
  const auto reply = discover_server(options.host, options.port, request_id_from_clock(),
                                     options.protocol_version, options.timeout);
  if (!reply) {
    std::fprintf(stderr, "tallywick-console: no discovery reply from %s:%u\n",
                 options.host.c_str(), static_cast<unsigned>(options.port));
    return 1;
  }
  std::printf("%s\n", reply->text.c_str());
  std::fprintf(stderr, "%s %s at %s, TCP port %u, protocol %s, session %s (%s), update binary %s\n",
               reply->name.c_str(), reply->server_version.c_str(),
               reply->server_address.c_str(), static_cast<unsigned>(reply->tcp_port),
               reply->compatible ? "compatible" : "incompatible", reply->session_id.c_str(),
               reply->connected ? "connected" : "not connected",
               reply->update.available ? "available" : "not available");
  return 0;
}

int run_download(const ConsoleOptions& options) {
  ConsoleClient client;
  if (!client.connect(options.host, options.port, options.timeout)) {
    std::fprintf(stderr, "tallywick-console: cannot connect to %s:%u\n", options.host.c_str(),
                 static_cast<unsigned>(options.port));
    return 1;
  }
  // A matching protocol gets a session; a mismatching one gets an update token when the server
  // has a binary to offer. Either authorises the download.
  const auto hello = client.hello(kClientVersion, options.protocol_version, options.timeout);
  if (!hello) {
    std::fputs("tallywick-console: no reply to hello\n", stderr);
    return 1;
  }
  // The client is new, so a non-empty update token can only come from this hello. A refused hello
  // that carried a token therefore goes on to the download.
  if (!client.in_session() && client.update_token().empty()) {
    std::fprintf(stderr, "tallywick-console: hello refused (%s) and no update offered\n",
                 hello->field("reason").as_string().c_str());
    return 1;
  }
  const auto reply = client.download_update_binary(options.timeout);
  if (!reply) {
    std::fputs("tallywick-console: no reply to the download request\n", stderr);
    return 1;
  }
  const auto content = downloaded_binary(*reply);
  if (!content) {
    // The fallback text covers a reply that gives no reason, such as an accepted one whose content
    // did not decode.
    std::fprintf(stderr, "tallywick-console: download refused (%s)\n",
                 reply->field("reason").as_string("bad content").c_str());
    return 1;
  }
  std::ofstream out(options.out_path, std::ios::binary | std::ios::trunc);
  out.write(content->data(), static_cast<std::streamsize>(content->size()));
  // Closing flushes buffered data, so the stream is tested only afterwards. That one test also
  // catches a failed open, since the failure state persists through the write.
  out.close();
  if (!out) {
    std::fprintf(stderr, "tallywick-console: cannot write %s\n", options.out_path.c_str());
    return 1;
  }
  const X32UpdateInfo info = read_update_info(reply->field("x32_update"));
  std::fprintf(stderr, "tallywick-console: wrote %zu bytes to %s (server reported %llu)\n",
               content->size(), options.out_path.c_str(),
               static_cast<unsigned long long>(info.size_bytes));
  return 0;
}

}  // namespace tallywick
