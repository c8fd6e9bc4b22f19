// The wake signal on POSIX systems: an eventfd on Linux, a non-blocking pipe elsewhere.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "net/wake_signal.h"

#ifdef __linux__
#include <sys/eventfd.h>
#endif

namespace tallywick {

WakeSignal::WakeSignal() {
#ifdef __linux__
  read_end_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (read_end_ < 0) read_end_ = kInvalidSocket;
  write_end_ = read_end_;
#else
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) return;
  for (const int end : ends) {
    ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL, 0) | O_NONBLOCK);
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  read_end_ = ends[0];
  write_end_ = ends[1];
#endif
}

WakeSignal::~WakeSignal() {
  if (write_end_ != kInvalidSocket && write_end_ != read_end_) ::close(write_end_);
  if (read_end_ != kInvalidSocket) ::close(read_end_);
}

void WakeSignal::raise() {
  if (!valid() || pending_.exchange(true)) return;
  const std::uint64_t one = 1;
  ssize_t written = 0;
  do {
    written = ::write(write_end_, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
  // A full pipe or counter already wakes the waiter: nothing is lost when this write fails.
}

void WakeSignal::clear() {
  if (!valid()) return;
  std::uint64_t value = 0;
  while (true) {
    const ssize_t result = ::read(read_end_, &value, sizeof value);
    if (result > 0 || (result < 0 && errno == EINTR)) continue;
    break;  // empty (EAGAIN), or nothing more to read
  }
  // Only once drained: a raise between the reset and the drain would leave the flag set with
  // nothing left to read, and every later raise would be skipped. A raise skipped meanwhile is
  // no loss, since the waiter reads what it announced after this returns.
  pending_.store(false);
}

ReadyState WakeSignal::wait_readable(int socket, int milliseconds, bool& raised) {
  raised = false;
  if (!valid()) return tallywick::wait_readable(socket, milliseconds);
  while (true) {
    pollfd entries[2] = {{socket, POLLIN, 0}, {read_end_, POLLIN, 0}};
    const int result = ::poll(entries, 2, milliseconds);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return ReadyState::failed;
    if (result == 0) return ReadyState::timed_out;
    raised = entries[1].revents != 0;
    return entries[0].revents != 0 ? ReadyState::readable : ReadyState::timed_out;
  }
}

}  // namespace tallywick
