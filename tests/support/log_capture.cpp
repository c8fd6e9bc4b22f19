#include "support/log_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/process_probe.h"

namespace tallywick::test {

LogCapture::LogCapture() {
  std::fflush(stderr);
  char path[] = "/tmp/tallywick-log-XXXXXX";
  file_ = ::mkstemp(path);
  if (file_ < 0) return;
  ::unlink(path);
  saved_stderr_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
}

LogCapture::~LogCapture() {
  std::fflush(stderr);
  if (saved_stderr_ >= 0) {
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
  }
  if (file_ >= 0) ::close(file_);
}

std::string LogCapture::text() const {
  std::string text;
  if (file_ < 0) return text;
  char chunk[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t result = ::pread(file_, chunk, sizeof chunk, offset);
    if (result <= 0) break;
    text.append(chunk, static_cast<std::size_t>(result));
    offset += result;
  }
  return text;
}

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
  return wait_until([&] { return contains(needle); }, timeout);
}

}  // namespace tallywick::test
