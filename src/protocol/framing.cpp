#include "protocol/protocol.h"

namespace tallywick {

std::string frame_json(std::string_view text) {
  std::string frame;
  frame.reserve(text.size() + kFrameHeaderBytes);
  append_frame(frame, text);
  return frame;
}

void append_frame(std::string& out, std::string_view text) {
  // Callers never frame texts of 4 GiB or more (write_framed_json refuses them), so the
  // length always fits the 32-bit prefix.
  const auto length = static_cast<std::uint32_t>(text.size());
  out.push_back(static_cast<char>((length >> 24) & 0xFFu));
  out.push_back(static_cast<char>((length >> 16) & 0xFFu));
  out.push_back(static_cast<char>((length >> 8) & 0xFFu));
  out.push_back(static_cast<char>(length & 0xFFu));
  out.append(text);
}

bool protocol_version_matches(std::int32_t version) { return version == kProtocolVersion; }

}  // namespace tallywick
