// Socket options whose values or meaning differ between systems: the POSIX side.

#include <sys/socket.h>
#include <sys/time.h>

#include "net/socket_options.h"

namespace tallywick {
namespace {

bool set_time_option(int descriptor, int name, int milliseconds) {
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = (milliseconds % 1000) * 1000;
  return ::setsockopt(descriptor, SOL_SOCKET, name, &value, sizeof value) == 0;
}

}  // namespace

// Without SO_REUSEADDR, connections of an earlier run still in TIME_WAIT keep the port from
// being bound again for minutes.
bool set_reuse_addr(int descriptor) {
  const int value = 1;
  return ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0;
}

bool set_receive_timeout(int descriptor, int milliseconds) {
  return set_time_option(descriptor, SO_RCVTIMEO, milliseconds);
}

bool set_send_timeout(int descriptor, int milliseconds) {
  return set_time_option(descriptor, SO_SNDTIMEO, milliseconds);
}

}  // namespace tallywick
