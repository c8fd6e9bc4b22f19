#pragma once

// What the one-shot commands (set, transport, fx, eq …) share: joining a session, reading a
// TRACK argument, waiting for a reply or for a snapshot that shows an effect.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console_client.h"
#include "console_commands.h"
#include "base/release_version.h"
#include "protocol/protocol.h"

namespace tallywick {

// The console program shares the project's version.
inline const std::string kClientVersion = "tallywick-console " + std::string(kReleaseVersion);

// How long a command stays connected after its acknowledgement to see the effect in a snapshot
// (the host applies a queued control on its next timer tick, connected or not).
inline constexpr std::chrono::milliseconds kSettleTime{600};

// Connects, says hello and waits for the first snapshot. Prints why on failure.
bool open_session(ConsoleClient& client, const ConsoleOptions& options);

// TRACK as the commands take it: REAPER's track number (1 is the first track, as the "track"
// column of `watch` shows) or "master". The host track index (0-based, -1 the master).
std::optional<std::int32_t> parse_track(std::string_view text);
// parse_track for a command's TRACK argument; says what TRACK may be on standard error when the
// text is neither.
std::optional<std::int32_t> track_argument(std::string_view text);
// "track 3 \"Bass\"" or "master".
std::string track_label(const SnapshotView& snapshot, std::int32_t track_index);

// The reply of `type` whose "seq" is `seq`; replies to other requests are skipped.
std::optional<InboundMessage> wait_for_reply(ConsoleClient& client, std::string_view type,
                                             std::uint64_t seq,
                                             std::chrono::milliseconds timeout);

// Receives until the newest snapshot satisfies `done` or `timeout` passes; true when it did.
bool wait_for_snapshot(ConsoleClient& client, std::chrono::milliseconds timeout,
                       const std::function<bool(const SnapshotView&)>& done);

// Sends a channel control with an acknowledgement, waits for it and, with `print_ack`, prints
// the reply on standard output. The accepted reply, or nothing (after saying why on standard
// error).
std::optional<InboundMessage> send_control(ConsoleClient& client,
                                           const ChannelControlMessage& control,
                                           const ConsoleOptions& options, bool print_ack);

// Number parsing that rejects trailing text.
std::optional<std::int32_t> parse_int(std::string_view text);
std::optional<double> parse_double(std::string_view text);

}  // namespace tallywick
