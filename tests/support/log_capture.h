#pragma once

// Collects what the process writes to standard error (the extension's log) while it lives.

#include <chrono>
#include <filesystem>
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
  // Descriptor 2 is pointed at `file_` and restored from `saved_stderr_`; log_capture_<os>.cpp
  // does that and reads the file back.
  int saved_stderr_ = -1;
  int file_ = -1;
  std::filesystem::path path_;  // where the system needs a name to read the file back
};

}  // namespace tallywick::test
