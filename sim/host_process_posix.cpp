/*
 * Locates the running program's folder through Linux's /proc and routes SIGINT and SIGTERM to one
 * callback, while writing to a closed pipe becomes an ordinary error.
 */
#include <signal.h>

#include <csignal>
#include <system_error>

#include "sim/host_process.h"

namespace tallywick::sim {

std::filesystem::path program_directory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Here current_path reports failure through error too, instead of throwing.
  return error ? std::filesystem::current_path(error) : program.parent_path();
}

const char* extension_file_name() { return "reaper_tallywick.so"; }

void install_stop_handlers(void (*on_stop)(int)) {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait for input must wake up
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tallywick::sim
