#pragma once
// The operating-system side of the launcher: a child process whose output is read through a pipe, with
// an optional two-way channel for the browser's debugging protocol, the executable search path, and new
// temporary folders: process_posix.cpp and process_win.cpp.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::browser {

// A two-way byte stream between this process and a child. Only the two processes hold its ends: no
// other process can reach it, unlike a network port.
class ByteChannel {
 public:
  virtual ~ByteChannel() = default;
  // Writes all of bytes; false once the other side has closed. Callers serialise their writes.
  virtual bool Write(std::string_view bytes) = 0;
  // Blocks until bytes arrive; "" at the end (the other side closed, or Close was called).
  virtual std::string Read() = 0;
  // Ends the channel from this side: a blocked Read returns "", later writes fail. Safe from any thread.
  virtual void Close() = 0;
};

// A started child process. Its standard output and standard error go into one pipe read by
// ReadOutput; its standard input is the null device. Destroying the object closes the pipe but neither
// stops nor waits for the process.
class ChildProcess {
 public:
  // Starts program with args (program itself is not repeated in args). A program name without a
  // folder is looked up on the search path. With debuggingPipe, the child inherits the browser's
  // debugging channel (descriptors 3 for what it reads and 4 for what it writes, on POSIX and as C
  // runtime descriptors on Windows), which
  // TakeDebuggingPipe hands out; the child inherits nothing else of this process. Throws
  // std::system_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, bool debuggingPipe = false);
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
  // Asks the process to end (SIGTERM on POSIX; on Windows it is ended, with exit status 1).
  void Terminate();
  int Pid() const { return pid_; }
  // This side of the debugging channel, once; null without one.
  std::unique_ptr<ByteChannel> TakeDebuggingPipe() { return std::move(debuggingPipe_); }

 private:
  std::unique_ptr<ByteChannel> debuggingPipe_;
  int pid_ = -1;
  int outputFd_ = -1;              // POSIX: the output pipe
  void* processHandle_ = nullptr;  // Windows: the process and the output pipe
  void* outputHandle_ = nullptr;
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

// Whether the browser must give up its sandbox: Chromium refuses to start as root on POSIX without
// it. Never on Windows, where it keeps its sandbox with administrator rights too.
bool RunningAsAdministrator();

// This process's id, and whether a process with that id runs (also one of another user).
int CurrentProcessId();
bool ProcessRunning(int pid);

}  // namespace quorvex::browser
