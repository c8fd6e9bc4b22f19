#pragma once

// The sub-commands of tallywick-console. Each returns the program's exit status.

#include <chrono>
#include <cstdint>
#include <string>

namespace tallywick {

struct ConsoleOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 9327;
  std::int32_t protocol_version = 16;
  std::chrono::milliseconds timeout{2000};
  std::string out_path;  // download
};

int run_discover(const ConsoleOptions& options);
int run_watch(const ConsoleOptions& options);
int run_download(const ConsoleOptions& options);
int run_raw(const ConsoleOptions& options);

}  // namespace tallywick
