#pragma once

// Standard Base64 (RFC 4648 section 4) decoding for the update binary a console downloads; the
// server only ever encodes.

#include <optional>
#include <string>
#include <string_view>

namespace tallywick {

// The decoded bytes, or nothing when the text is not canonical padded Base64 (wrong length,
// a character outside the alphabet, misplaced padding). An empty text decodes to no bytes.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tallywick
