#pragma once

// Collects what the process writes to standard error (the extension's log) while it lives.

#include <chrono>
#include <string>
#include <string_view>

namespace tallywick::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far.
  std::string text() const;
  int count(std::string_view needle) const;
  bool contains(std::string_view needle) const { return count(needle) > 0; }
  // True once `needle` has been written, false at the deadline.
  bool wait_for(std::string_view needle, std::chrono::milliseconds timeout);

 private:
  int saved_stderr_ = -1;
  int file_ = -1;
};

}  // namespace tallywick::test
