#pragma once

// What a test can see of its own process: open descriptors and running threads (through
// /proc/self), and a bounded wait for a condition.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tallywick::test {

int open_descriptor_count();
int thread_count();
// The thread count once it has held still for a moment. The kernel lists a thread for a short
// while after its join has returned, so a count taken right after a join (a fixture's setup, the
// previous test's teardown) may still include it; a baseline taken this way does not.
int settled_thread_count();
// The process's resident memory (VmRSS in /proc/self/status); 0 when it cannot be read.
std::size_t resident_memory_bytes();

// Bytes queued for sending on this network namespace's IPv4 TCP socket bound to `local_port`
// and connected to `remote_port` (from /proc/net/tcp); 0 when there is no such socket.
std::size_t tcp_send_queue_bytes(std::uint16_t local_port, std::uint16_t remote_port);

// Polls `condition` every few milliseconds; true as soon as it holds, false at the deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace tallywick::test
