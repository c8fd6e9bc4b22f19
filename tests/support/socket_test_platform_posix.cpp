/*
 * Answers the socket queries with ioctl and fcntl, turning a failed call into 0 or false.
 */
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "support/socket_test_platform.h"

namespace tallywick::test {

const int kInvalidDescriptorError = EBADF;

int socket_unread_bytes(int descriptor) {
  int count = 0;
  // A negative descriptor returns here without a system call.
  if (descriptor < 0 || ::ioctl(descriptor, FIONREAD, &count) != 0) return 0;
  return count;
}

bool socket_is_inheritable(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

}  // namespace tallywick::test
