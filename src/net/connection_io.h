#pragma once

// Framed JSON I/O for connection threads. Same frames, limits and send-failure log line as
// read_framed_json / write_framed_json, but the stop flag is checked between system calls: each
// call is bounded by the socket's receive or send timeout, so a peer that trickles bytes in or
// reads a large frame slowly cannot keep a connection thread (and so the server's stop) waiting
// longer than one timeout.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace tallywick {

// The body of the next frame; empty when the stream ends, fails, times out, carries a length of
// 0 or above kMaxFrameLength, or the server stops in the middle of the frame.
std::optional<std::string> read_frame_unless_stopping(int descriptor,
                                                      const std::atomic<bool>& stop_requested);

// Frames and sends `text`. False when a send fails (logged as "TCP send failed") or when the
// server stops before the whole frame is out (not logged: stopping closes every connection).
bool write_frame_unless_stopping(int descriptor, std::string_view text,
                                 const std::atomic<bool>& stop_requested);

}  // namespace tallywick
