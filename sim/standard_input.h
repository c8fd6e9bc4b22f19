#pragma once

// Standard input read without blocking a caller's loop for longer than it chooses: the host
// program's command lines and the console tool's raw JSON lines. One source file per system:
// standard_input_posix.cpp and standard_input_windows.cpp.

#include <chrono>
#include <memory>
#include <string>

namespace tallywick::sim {

class StandardInput {
 public:
  enum class Read { data, nothing, ended };

  StandardInput();
  ~StandardInput();
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  // Waits up to `timeout` for input and appends whatever has arrived to `text`: `data` when
  // something came, `nothing` when the time ran out (or a signal cut the wait short), `ended` at
  // the end of the input or when reading it fails; after that every call answers `ended` at once.
  Read read(std::chrono::milliseconds timeout, std::string& text);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tallywick::sim
