#pragma once
// Commands of the machine the tests run on, for checking the program's results with a tool of its own
// (OpenSSL's command line as an independent judge of signatures and encryption). On Linux the shell
// runs them. Under Wine (scripts/test-windows.sh) the Windows test program hands them to the Linux
// host's /bin/sh, which Wine starts as a Linux process: the commands are the same shell text on both.

#include <filesystem>
#include <string>

namespace quorvex::testing {

// The path as the host's programs name it: the path itself on Linux, its Linux path under Wine.
std::string HostPath(const std::filesystem::path& path);

// Runs the shell command on the host and waits for it; 0 when it succeeded. Throws when it cannot be
// started, or when it has not ended within two minutes.
int RunOnHost(const std::string& command);

}  // namespace quorvex::testing
