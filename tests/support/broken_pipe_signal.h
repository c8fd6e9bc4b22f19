#pragma once

// While one of these lives, a write to a vanished peer would end the process through the
// broken-pipe signal (SIGPIPE with its default action), so a test that survives its writes shows
// that the socket layer never raised it. Windows has no such signal: there it does nothing.

namespace tallywick::test {

class DefaultBrokenPipeSignal {
 public:
  DefaultBrokenPipeSignal();
  ~DefaultBrokenPipeSignal();
  DefaultBrokenPipeSignal(const DefaultBrokenPipeSignal&) = delete;
  DefaultBrokenPipeSignal& operator=(const DefaultBrokenPipeSignal&) = delete;

 private:
  void (*previous_)(int) = nullptr;
};

}  // namespace tallywick::test
