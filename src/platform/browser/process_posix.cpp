#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/browser/process.h"

extern char** environ;

namespace quorvex::browser {
namespace {

std::system_error lastError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// posix_spawn's file actions and attributes with their clean-up in one place.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
};

// This side of the debugging channel: one end of a local socket pair. A socket rather than a pipe, so
// that a write after the browser has gone fails with EPIPE instead of ending this process with SIGPIPE.
class SocketChannel : public ByteChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override { close(fd_); }

  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  std::string Read() override {
    char buffer[65536];
    for (;;) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) return std::string(buffer, static_cast<size_t>(n));
      if (n < 0 && errno == EINTR) continue;
      return {};
    }
  }

  // Shutting the socket down wakes a blocked recv on it at once.
  void Close() override { shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
};

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool debuggingPipe) {
  // The browser's end goes to descriptors 3 and 4; kept above them here so that the copies are real.
  int channel[2] = {-1, -1};
  if (debuggingPipe) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) throw lastError("socketpair");
    int high = fcntl(channel[1], F_DUPFD_CLOEXEC, 5);
    close(channel[1]);
    channel[1] = high;
    if (high < 0) {
      close(channel[0]);
      throw lastError("socketpair");
    }
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (debuggingPipe) {
      close(channel[0]);
      close(channel[1]);
    }
    throw lastError("pipe");
  }

  SpawnSetup spawn;
  // The child starts with no blocked signals and default handlers, whatever this process has set up:
  // a browser that inherited a blocked SIGTERM could not be asked to end.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&spawn.attributes, &none);
  posix_spawnattr_setsigdefault(&spawn.attributes, &all);
  posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&spawn.actions, fds[1], 2);
  int firstClosed = 3;
  if (debuggingPipe) {
    posix_spawn_file_actions_adddup2(&spawn.actions, channel[1], 3);
    posix_spawn_file_actions_adddup2(&spawn.actions, channel[1], 4);
    firstClosed = 5;
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The browser must not inherit the server's sockets or any other descriptor of this process.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, firstClosed);
#endif

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
  close(fds[1]);
  if (debuggingPipe) close(channel[1]);
  if (rc != 0) {
    close(fds[0]);
    if (debuggingPipe) close(channel[0]);
    throw std::system_error(rc, std::generic_category(), "start " + program);
  }
  pid_ = pid;
  outputFd_ = fds[0];
  if (debuggingPipe) debuggingPipe_ = std::make_unique<SocketChannel>(channel[0]);
}

ChildProcess::~ChildProcess() {
  if (outputFd_ >= 0) close(outputFd_);
}

std::string ChildProcess::ReadOutput() {
  char buffer[4096];
  while (!abandoned_) {
    pollfd ready{outputFd_, POLLIN, 0};
    int polled = poll(&ready, 1, 200);
    if (polled < 0 && errno != EINTR) return {};
    if (polled <= 0) continue;
    ssize_t n = read(outputFd_, buffer, sizeof buffer);
    if (n >= 0) return std::string(buffer, static_cast<size_t>(n));
    if (errno != EINTR) return {};
  }
  return {};
}

int ChildProcess::Wait() {
  if (waited_) return status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      status_ = -1;
      waited_ = true;
      return status_;
    }
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  waited_ = true;
  return status_;
}

int ChildProcess::TryWait() {
  if (waited_) return status_;
  int status = 0;
  pid_t ended = waitpid(pid_, &status, WNOHANG);
  if (ended == 0) return -1;
  if (ended < 0) {
    status_ = 255;  // not our child any more: nothing to learn
  } else {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  waited_ = true;
  return status_;
}

void ChildProcess::Terminate() {
  if (!waited_) kill(pid_, SIGTERM);
}

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string LookPath(const std::string& name, const std::string& searchPath) {
  auto executable = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  if (searchPath.empty()) return "";
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + name;
    if (executable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw lastError("create temporary folder");
  return pattern;
}

bool RunningAsAdministrator() { return geteuid() == 0; }

int CurrentProcessId() { return static_cast<int>(getpid()); }

bool ProcessRunning(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace quorvex::browser

#endif  // _WIN32
