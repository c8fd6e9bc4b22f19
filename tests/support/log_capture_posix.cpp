/*
 * Points descriptor 2 at an unlinked temp file for the object's lifetime and reads the file back
 * on demand.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/log_capture.h"

namespace tallywick::test {

LogCapture::LogCapture() {
  // Text already buffered still belongs to the old stderr.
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
    // file_ shares its position with descriptor 2, so a plain read would move where the log is
    // written next.
    const ssize_t result = ::pread(file_, chunk, sizeof chunk, offset);
    if (result <= 0) break;
    text.append(chunk, static_cast<std::size_t>(result));
    offset += result;
  }
  return text;
}

}  // namespace tallywick::test
