#include <winsock2.h>

#include <climits>

#include "support/socket_test_platform.h"

namespace tallywick::test {

const int kInvalidDescriptorError = WSAENOTSOCK;

int socket_unread_bytes(int descriptor) {
  u_long count = 0;
  if (descriptor < 0 || ::ioctlsocket(static_cast<SOCKET>(descriptor), FIONREAD, &count) != 0) {
    return 0;
  }
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

}  // namespace tallywick::test
