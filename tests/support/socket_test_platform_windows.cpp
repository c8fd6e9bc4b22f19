/*
 * Answers the socket queries through Winsock and the Win32 handle flags, turning a failed call
 * into 0 or false.
 */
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
  // u_long is unsigned, so a count above INT_MAX is capped instead of turning negative.
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

bool socket_is_inheritable(int descriptor) {
  DWORD flags = 0;
  return ::GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(descriptor)),
                                &flags) != 0 &&
         (flags & HANDLE_FLAG_INHERIT) != 0;
}

}  // namespace tallywick::test
