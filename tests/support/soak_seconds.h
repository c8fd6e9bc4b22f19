#pragma once

// How long a soak run of a threaded test lasts: TALLYWICK_SOAK_SECONDS (`make soak` sets it), or 0
// for the test's ordinary short run.

#include <cstdlib>

namespace tallywick::test {

inline int soak_seconds() {
  const char* text = std::getenv("TALLYWICK_SOAK_SECONDS");
  return text != nullptr ? std::atoi(text) : 0;
}

}  // namespace tallywick::test
