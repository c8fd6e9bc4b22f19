#include "base/server_log.h"

#include <cstdio>

namespace tallywick {

void log_event(std::string_view text) {
  constexpr std::string_view kPrefix = "tallywick: ";
  std::string line;
  line.reserve(kPrefix.size() + text.size() + 1);
  line.append(kPrefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Windows' C runtime buffers a standard error that is not a console: without the flush, lines
  // would reach a log file late, and never when the host crashes.
  std::fflush(stderr);
}

std::string escape_log_text(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      escaped.append("\\\\");
    } else if (byte < 0x20 || byte == 0x7f) {
      escaped.append("\\x");
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0x0f]);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace tallywick
