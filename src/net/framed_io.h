#pragma once

// Exact-length socket loops and one length-framed JSON message per call (4-byte big-endian
// length, then the text). Every failure is a result; the only log line is a failed send.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tallywick {

// True once all `count` bytes are sent; false at the first error.
bool send_all(int descriptor, const void* data, std::size_t count);
// True once `count` bytes have arrived; false when the peer closes, the receive timeout expires
// or another error ends the receive first.
bool recv_exact(int descriptor, void* buffer, std::size_t count);

std::uint32_t decode_big_endian_length(std::span<const std::uint8_t, 4> bytes);

// The body of the next frame. Empty when the stream ends or fails inside the frame, or when the
// length is 0 or above kMaxFrameLength; a bad length is refused before any body byte is read,
// and the caller then closes the connection because the stream cannot be resynchronised.
std::optional<std::string> read_framed_json(int descriptor);

// Frames and sends `text`; on failure logs one line and returns false. Texts of 4 GiB or more,
// which the 32-bit length cannot describe, are refused without sending anything.
bool write_framed_json(int descriptor, std::string_view text);

// The one log line of a failed send: descriptor, bytes of the whole frame and the socket error.
void log_send_failure(int descriptor, std::size_t frame_bytes, int error);

}  // namespace tallywick
