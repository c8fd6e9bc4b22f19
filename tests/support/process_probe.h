#pragma once

// What a test can see of its own process: open descriptors and running threads (through
// /proc/self), and a bounded wait for a condition.

#include <chrono>
#include <functional>

namespace tallywick::test {

int open_descriptor_count();
int thread_count();

// Polls `condition` every few milliseconds; true as soon as it holds, false at the deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace tallywick::test
