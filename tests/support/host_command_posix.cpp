/*
 * Runs host commands through std::system, which blocks until the shell ends; paths pass through
 * unchanged.
 */
#include <cstdlib>
#include <stdexcept>

#include "support/host_command.h"

namespace quorvex::testing {

std::string HostPath(const std::filesystem::path& path) { return path.string(); }

int RunOnHost(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1) throw std::runtime_error("the shell could not be started for: " + command);
  // This is the raw wait status: on Linux, exit code 1 arrives as 256.
  return status;
}

}  // namespace quorvex::testing
