#pragma once

// The sub-commands of tallywick-console. Each returns the program's exit status.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallywick {

struct ConsoleOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 9327;
  std::int32_t protocol_version = 16;
  std::chrono::milliseconds timeout{2000};
  std::string out_path;                  // download
  std::vector<std::string> arguments;    // the command's own positional arguments, HOST removed
  std::optional<std::int32_t> send_index;  // set: --send N
  std::optional<std::int32_t> fx_index;    // eq, eq-set: --fx N
  bool db = false;                         // fx-set: VALUE in decibels
  bool open_eq = false;                    // eq: --open inserts an EQ when the track has none
  std::string svg_path;                    // eq: --svg FILE
};

int run_discover(const ConsoleOptions& options);
int run_watch(const ConsoleOptions& options);
int run_download(const ConsoleOptions& options);
int run_raw(const ConsoleOptions& options);
int run_set(const ConsoleOptions& options);
int run_transport(const ConsoleOptions& options);
int run_fx(const ConsoleOptions& options);
int run_fx_set(const ConsoleOptions& options);
int run_eq(const ConsoleOptions& options);
int run_eq_set(const ConsoleOptions& options);

}  // namespace tallywick
