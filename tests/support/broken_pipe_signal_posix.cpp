/*
 * Installs SIGPIPE's default action on construction and puts the previous handler back on
 * destruction.
 */
#include "support/broken_pipe_signal.h"

#include <csignal>

namespace tallywick::test {

DefaultBrokenPipeSignal::DefaultBrokenPipeSignal() : previous_(std::signal(SIGPIPE, SIG_DFL)) {}

DefaultBrokenPipeSignal::~DefaultBrokenPipeSignal() { std::signal(SIGPIPE, previous_); }

}  // namespace tallywick::test
