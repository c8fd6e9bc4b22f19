// Standard error captured on Windows: the C runtime's descriptor 2 points at a file in the temp
// folder. The file is read back through its name, since Windows has no read at an offset that
// leaves the shared file position alone.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "support/log_capture.h"

namespace tallywick::test {

LogCapture::LogCapture() {
  std::fflush(stderr);
  std::error_code error;
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = std::filesystem::temp_directory_path(error) /
          ("tallywick-log-" + std::to_string(ticks) + ".txt");
  file_ = ::_wopen(path_.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (file_ < 0) return;
  saved_stderr_ = ::_dup(2);
  ::_dup2(file_, 2);
}

LogCapture::~LogCapture() {
  std::fflush(stderr);
  if (saved_stderr_ >= 0) {
    ::_dup2(saved_stderr_, 2);
    ::_close(saved_stderr_);
  }
  if (file_ >= 0) ::_close(file_);
  std::error_code error;
  std::filesystem::remove(path_, error);
}

std::string LogCapture::text() const {
  if (file_ < 0) return {};
  std::ifstream file(path_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace tallywick::test
