/*
 * Turns command-line text into numbers and track indexes, opens a session that holds a first
 * snapshot, and sends controls and waits for their acks. Text counts tracks from 1; inside, they
 * count from 0 with -1 for the master. The reply and snapshot waits each fix one deadline at the
 * start, so unrelated messages cannot stretch them. `open_session` and `send_control` print the
 * reason for a failure themselves, so callers only have to return.
 */
#include "console_session.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tallywick {

// On success `latest_snapshot()` is set, which the FX commands rely on when they dereference it
// unchecked. Connecting, the hello and the first snapshot each get the full timeout, so with 2000
// ms a failure can take about 6 seconds.
bool open_session(ConsoleClient& client, const ConsoleOptions& options) {
  if (!client.connect(options.host, options.port, options.timeout)) {
    std::fprintf(stderr, "tallywick-console: cannot connect to %s:%u\n", options.host.c_str(),
                 static_cast<unsigned>(options.port));
    return false;
  }
  const auto reply = client.hello(kClientVersion, options.protocol_version, options.timeout);
  if (!reply) {
    std::fputs("tallywick-console: no reply to hello\n", stderr);
    return false;
  }
  // A reply alone is not enough, as it may be a refusal that carries a reason.
  if (!client.in_session()) {
    std::fprintf(stderr, "tallywick-console: hello refused (%s)\n",
                 reply->field("reason").as_string().c_str());
    return false;
  }
  if (!wait_for_snapshot(client, options.timeout, [](const SnapshotView&) { return true; })) {
    std::fputs("tallywick-console: no snapshot after hello\n", stderr);
    return false;
  }
  return true;
}

// The whole text must be the number: "12a", "+5" and an empty text all give nothing, as does a
// value beyond 32 bits.
std::optional<std::int32_t> parse_int(std::string_view text) {
  std::int32_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  // strtod accepts a leading '+' that from_chars refuses; it needs a terminated copy.
  const std::string copy(text);
  // Without this check an empty text would read as 0, since `strtod` would stop at the start,
  // which is also the end.
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The end check refuses trailing text such as "3dB"; the finite check refuses "inf", "nan" and
  // overflows such as "1e999".
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "1" becomes 0 and "master" becomes -1. Refusing numbers below 1 keeps "0" from turning into -1
// and so addressing the master.
std::optional<std::int32_t> parse_track(std::string_view text) {
  if (text == "master") return -1;
  const auto number = parse_int(text);
  if (!number || *number < 1) return std::nullopt;
  return *number - 1;
}

std::optional<std::int32_t> track_argument(std::string_view text) {
  const auto track = parse_track(text);
  if (!track) std::fputs("tallywick-console: TRACK is a track number or \"master\"\n", stderr);
  return track;
}

std::string track_label(const SnapshotView& snapshot, std::int32_t track_index) {
  if (track_index < 0) return "master";
  // Widened before adding 1, so the largest 32-bit index does not overflow.
  std::string label = "track " + std::to_string(static_cast<std::int64_t>(track_index) + 1);
  if (const StripView* strip = snapshot.strip_for_track(track_index)) {
    label += " \"" + strip->name + "\"";
  }
  return label;
}

std::optional<InboundMessage> wait_for_reply(ConsoleClient& client, std::string_view type,
                                             std::uint64_t seq,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto reply = client.receive_type(type, left);
    if (!reply) return std::nullopt;
    // A reply of the right type but with another sequence number is dropped, and the loop goes on
    // with the time that is left.
    if (reply->seq == seq) return reply;
  }
}

// Tests the snapshot already held before receiving anything, so a condition that is already true
// returns at once. A caller that needs a newer snapshot must say so in `done`, as `run_fx_set`
// does with the revision. `done` may see the same snapshot several times, because it runs again
// after any message.
bool wait_for_snapshot(ConsoleClient& client, std::chrono::milliseconds timeout,
                       const std::function<bool(const SnapshotView&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (client.latest_snapshot() && done(*client.latest_snapshot())) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !client.is_open()) return false;
    // Other messages (acks, meters) are of no interest while waiting for a snapshot.
    client.receive(left);
  }
}

// Returns the ack only when the server accepted the control. A sequence number of 0 marks a failed
// send, so no ack is awaited then.
std::optional<InboundMessage> send_control(ConsoleClient& client,
                                           const ChannelControlMessage& control,
                                           const ConsoleOptions& options, bool print_ack) {
  const std::uint64_t seq = client.send_channel_control(control);
  if (seq == 0) {
    std::fputs("tallywick-console: connection lost while sending\n", stderr);
    return std::nullopt;
  }
  auto ack = wait_for_reply(client, "channel_control_ack", seq, options.timeout);
  if (!ack) {
    std::fputs("tallywick-console: no channel_control_ack\n", stderr);
    return std::nullopt;
  }
  // Printed before the verdict is read, so a refusing ack is shown as well.
  if (print_ack) {
    std::printf("%s\n", ack->text.c_str());
    std::fflush(stdout);
  }
  // An ack without a usable `accepted` field counts as a refusal.
  if (!ack->field("accepted").as_bool(false)) {
    std::fprintf(stderr, "tallywick-console: %s refused (%s)\n", control.control.c_str(),
                 ack->field("reason").as_string().c_str());
    return std::nullopt;
  }
  return ack;
}

}  // namespace tallywick
