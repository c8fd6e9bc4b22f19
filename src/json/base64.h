#pragma once

#include <span>
#include <string>

namespace tallywick {

// Standard Base64 (RFC 4648 section 4) with "=" padding and no line breaks.
std::string encode_base64(std::span<const unsigned char> bytes);

}  // namespace tallywick
