// Standard input on POSIX systems: poll, then one read of what is there.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "sim/standard_input.h"

namespace tallywick::sim {

struct StandardInput::State {
  bool ended = false;
};

StandardInput::StandardInput() : state_(std::make_shared<State>()) {}

StandardInput::~StandardInput() = default;

StandardInput::Read StandardInput::read(std::chrono::milliseconds timeout, std::string& text) {
  if (state_->ended) return Read::ended;
  pollfd entry{STDIN_FILENO, POLLIN, 0};
  // A hang-up also makes poll return above zero, even with nothing to read; the read below then
  // gets 0 bytes and the input ends there.
  const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  if (ready == 0 || (ready < 0 && errno == EINTR)) return Read::nothing;
  if (ready < 0) {
    state_->ended = true;
    return Read::ended;
  }
  // One call takes at most 4096 bytes, so a longer line arrives in pieces over several calls and
  // callers must join them.
  char buffer[4096];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
  // Must come before the check below, which would otherwise end the input for good.
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return Read::nothing;
  if (count <= 0) {
    state_->ended = true;
    return Read::ended;
  }
  text.append(buffer, static_cast<std::size_t>(count));
  return Read::data;
}

}  // namespace tallywick::sim
