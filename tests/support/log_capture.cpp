/*
 * Searches the captured text, counting matches that do not overlap: "aa" occurs twice in "aaaaa".
 */
#include "support/log_capture.h"

#include "support/process_probe.h"

namespace tallywick::test {

int LogCapture::count(std::string_view needle) const {
  const std::string all = text();
  int count = 0;
  for (std::size_t at = all.find(needle); at != std::string::npos;
       at = all.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

bool LogCapture::wait_for(std::string_view needle, std::chrono::milliseconds timeout) {
  // Each check reads the whole log again, so earlier output counts too.
  return wait_until([&] { return contains(needle); }, timeout);
}

}  // namespace tallywick::test
