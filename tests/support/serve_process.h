#pragma once
// The program as a separate process (build/tests/quorvex_serve) over a given home directory, for the
// tests that must end it abruptly: it can be stopped with SIGTERM or killed outright.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quorvex::testing {

class ServeProcess {
 public:
  // Starts the server with HOME set to `home` and waits (up to 30 s) for its "listening <port>" line,
  // then reads the run's secret from its session file and gives it to the HTTP client of the tests.
  // Throws std::runtime_error when it ends or stays silent instead.
  // With requireSession false, a run that could not write its session file is taken too (its secret is
  // then unknown: only the open routes answer).
  explicit ServeProcess(const std::filesystem::path& home, bool requireSession = true);
  ~ServeProcess();  // ends the process with SIGKILL if it still runs
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  unsigned short Port() const { return port_; }
  const std::string& Secret() const { return secret_; }
  // What the process wrote on its standard error (its log lines) so far.
  std::string Errors() const;
  pid_t Pid() const { return pid_; }
  // SIGKILL, then waits for the process.
  void Kill();
  // SIGTERM, then waits; returns the exit status (or -1 when it did not exit normally).
  int Stop();

 private:
  int wait();
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::string secret_;
  std::string errPath_;
};

// Path of the quorvex_serve executable of this build.
std::filesystem::path ServeExecutable();

}  // namespace quorvex::testing
