#pragma once

// A signal that one thread raises and another waits for beside its socket: the connection loop's
// readiness wait returns as soon as the poller publishes a snapshot, instead of at the end of its
// period. On Linux and macOS an eventfd or a pipe, on Windows a UDP socket on the loopback
// address that sends to itself (WSAPoll waits only for sockets). Raising is cheap and never
// blocks; raises that come before the waiter clears the signal count as one.

#include <atomic>

#include "net/socket_platform.h"

namespace tallywick {

class WakeSignal {
 public:
  // Opens the signal's descriptors; valid() is false when the system refused them, and the
  // waiter then waits for its socket alone.
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  bool valid() const { return read_end_ != kInvalidSocket; }
  // Any thread.
  void raise();
  // The waiting thread, after a wait that reported the signal and before it reads what the
  // signal announced.
  void clear();

  // Waits up to `milliseconds` for `socket` to become readable or the signal to be raised. The
  // result is the socket's (as wait_readable reports it: timed_out when only the signal came);
  // `raised` tells whether the signal was raised. Without a valid signal this is wait_readable.
  ReadyState wait_readable(int socket, int milliseconds, bool& raised);

 private:
  int read_end_ = kInvalidSocket;
  int write_end_ = kInvalidSocket;  // the read end itself where one descriptor does both
  std::atomic<bool> pending_{false};
};

}  // namespace tallywick
