#pragma once

// Loopback peers at other addresses than 127.0.0.1: a console that the server sees coming from
// 127.0.0.2. Linux answers on all of 127.0.0.0/8; other systems may not, so tests ask first.

#include <chrono>
#include <cstdint>

#include "net/file_descriptor.h"

namespace tallywick::test {

// A UDP socket bound to `source` on a free port, or an invalid one when the system has no such
// local address.
FileDescriptor udp_socket_from(const char* source);
// Whether a datagram sent from a socket bound to `source` reaches a socket on 127.0.0.1 as coming
// from `source`: Linux keeps the address; Wine may hand it over as 127.0.0.1, which would make a
// test of who is served meaningless there.
bool loopback_source_kept(const char* source);
// Whether a discovery request sent from `source` to 127.0.0.1:udp_port is answered with a
// discovery response within `timeout`.
bool discovery_answered(const char* source, std::uint16_t udp_port,
                        std::chrono::milliseconds timeout);

}  // namespace tallywick::test
