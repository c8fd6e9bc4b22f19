/*
 * Constructs and destroys without touching signal handling, leaving previous_ null.
 */
#include "support/broken_pipe_signal.h"

namespace tallywick::test {

DefaultBrokenPipeSignal::DefaultBrokenPipeSignal() = default;

DefaultBrokenPipeSignal::~DefaultBrokenPipeSignal() = default;

}  // namespace tallywick::test
