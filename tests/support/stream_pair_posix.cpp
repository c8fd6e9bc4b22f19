/*
 * The kernel returns both ends already connected, so no listener is needed.
 */
#include <sys/socket.h>

#include "support/stream_pair.h"

namespace tallywick::test {

bool open_stream_pair(int ends[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0; }

}  // namespace tallywick::test
