#include <ctime>

#include "base/local_time.h"

namespace tallywick {

std::string local_time_text(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm fields{};
  // localtime_r, not std::localtime: its buffer is shared with every other thread of the host.
  if (::localtime_r(&seconds, &fields) == nullptr) return kUnknownLocalTime;
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields) == 0) return kUnknownLocalTime;
  return text;
}

}  // namespace tallywick
