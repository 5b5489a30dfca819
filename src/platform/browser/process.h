#pragma once
// The operating-system side of the launcher: a child process whose output is read through a pipe, the
// executable search path, and new temporary folders. POSIX code lives in process_posix.cpp; a Windows
// build supplies the same functions.

#include <atomic>
#include <string>
#include <vector>

namespace quorvex::browser {

// A started child process. Its standard output and standard error go into one pipe read by
// ReadOutput; its standard input is the null device. Destroying the object closes the pipe but neither
// stops nor waits for the process.
class ChildProcess {
 public:
  // Starts program with args (program itself is not repeated in args). A program name without a
  // folder is looked up on the search path. Throws std::system_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Blocks until some output is available; returns an empty string at the end of the output, or once
  // AbandonOutput has been called.
  std::string ReadOutput();
  // Makes ReadOutput return soon with no output (helper processes of the child may hold the pipe open
  // after the child itself has ended). Safe to call from another thread.
  void AbandonOutput() { abandoned_ = true; }
  // Waits until the process has ended and returns its exit status (128 + signal when killed). Safe to
  // call more than once.
  int Wait();
  // The exit status when the process has ended, or -1 while it runs; does not block.
  int TryWait();
  // Asks the process to end (SIGTERM on POSIX).
  void Terminate();
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int outputFd_ = -1;
  bool waited_ = false;
  int status_ = 0;
  std::atomic<bool> abandoned_{false};
};

// The value of an environment variable, or "" when unset.
std::string GetEnv(const char* name);

// The first executable file named name in the folders of searchPath (the PATH format of the platform),
// or "" when there is none.
std::string LookPath(const std::string& name, const std::string& searchPath);

// Creates a new, empty folder in the system's temporary directory whose name begins with prefix and
// returns its path. Throws std::system_error.
std::string MakeTempFolder(const std::string& prefix);

// Whether the process runs with administrator rights (root on POSIX).
bool RunningAsAdministrator();

}  // namespace quorvex::browser
