#include "support/serve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace quorvex::testing {

// quorvex_serve is built beside the tests, in the tests folder of the build that holds the program.
std::filesystem::path ServeExecutable() {
  return std::filesystem::path(QUORVEX_BINARY).parent_path() / "tests" / "quorvex_serve";
}

ServeProcess::ServeProcess(const std::filesystem::path& home) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string exe = ServeExecutable().string();
  std::string homeVar = "HOME=" + home.string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    putenv(homeVar.data());
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The line is "listening <port>"; the server's banner before it also says "listening on ...".
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(text.data() + start, end - start);
      if (line.rfind("listening ", 0) == 0 && line.size() > 10 && std::isdigit(static_cast<unsigned char>(line[10]))) {
        port_ = static_cast<unsigned short>(std::stoi(std::string(line.substr(10))));
      }
    }
  }
  close(out[0]);  // the server writes nothing more we need; a later write only fails for it
  if (port_ == 0) {
    Kill();
    throw std::runtime_error("quorvex_serve did not start: " + text);
  }
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) Kill();
}

int ServeProcess::wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServeProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  wait();
}

int ServeProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  return wait();
}

}  // namespace quorvex::testing
