#pragma once

// Framed JSON I/O for connection threads: the same frames, limits and send-failure log line as
// read_framed_json / write_framed_json, but no call blocks for long. Bytes move with
// non-blocking calls between short readiness waits, so a connection thread sees the server's
// stop within a few milliseconds even while a peer trickles a frame in or has stopped reading
// one; a peer that moves no byte for `idle_limit_ms` fails the transfer, as a socket timeout
// would.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace tallywick {

// The body of the next frame; empty when the stream ends, fails or stalls, carries a length of
// 0 or above kMaxFrameLength (refused before any body byte is read), or the server stops.
std::optional<std::string> read_frame_unless_stopping(int descriptor, int idle_limit_ms,
                                                      const std::atomic<bool>& stop_requested);
// The same into `out`, whose storage is reused; false where the above gives nothing.
bool read_frame_unless_stopping(int descriptor, int idle_limit_ms,
                                const std::atomic<bool>& stop_requested, std::string& out);

// Frames and sends `text`. False when the send fails or stalls (logged as "TCP send failed") or
// when the server stops first (not logged: stopping closes every connection anyway).
bool write_frame_unless_stopping(int descriptor, std::string_view text, int idle_limit_ms,
                                 const std::atomic<bool>& stop_requested);
// The same, with the frame assembled in `frame_buffer`, which a connection reuses from frame to
// frame (its storage is dropped after a frame above 1 MiB).
bool write_frame_unless_stopping(int descriptor, std::string_view text, int idle_limit_ms,
                                 const std::atomic<bool>& stop_requested,
                                 std::string& frame_buffer);

}  // namespace tallywick
