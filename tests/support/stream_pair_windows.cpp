/*
 * Forwards to the loopback TCP pair and passes its result through.
 */
#include "support/stream_pair.h"

namespace tallywick::test {

bool open_stream_pair(int ends[2]) { return open_loopback_tcp_pair(ends); }

}  // namespace tallywick::test
