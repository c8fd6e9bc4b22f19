// Socket options whose values or meaning differ between systems: the Windows side.

#include <winsock2.h>

#include "net/socket_options.h"

namespace tallywick {
namespace {

// Winsock takes send and receive timeouts as a DWORD of milliseconds, not as a timeval.
bool set_time_option(int descriptor, int name, int milliseconds) {
  const DWORD value = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
  return ::setsockopt(static_cast<SOCKET>(descriptor), SOL_SOCKET, name,
                      reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

}  // namespace

// Windows already lets a new listener bind a port whose old connections linger in TIME_WAIT, so
// nothing is needed. SO_REUSEADDR would be wrong here: on Windows it lets a second socket bind a
// port that another one is listening on, so two hosts would share 9327 without an error.
bool set_reuse_addr(int /*descriptor*/) { return true; }

bool set_receive_timeout(int descriptor, int milliseconds) {
  return set_time_option(descriptor, SO_RCVTIMEO, milliseconds);
}

bool set_send_timeout(int descriptor, int milliseconds) {
  return set_time_option(descriptor, SO_SNDTIMEO, milliseconds);
}

}  // namespace tallywick
