#include <sys/ioctl.h>

#include <cerrno>

#include "support/socket_test_platform.h"

namespace tallywick::test {

const int kInvalidDescriptorError = EBADF;

int socket_unread_bytes(int descriptor) {
  int count = 0;
  if (descriptor < 0 || ::ioctl(descriptor, FIONREAD, &count) != 0) return 0;
  return count;
}

}  // namespace tallywick::test
