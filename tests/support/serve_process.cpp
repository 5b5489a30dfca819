#include "support/serve_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/http_client.h"

namespace quorvex::testing {

namespace {
std::atomic<int> started{0};
}  // namespace

// quorvex_serve is built beside the tests, in the tests folder of the build that holds the program.
std::filesystem::path ServeExecutable() {
  return std::filesystem::path(QUORVEX_BINARY).parent_path() / "tests" / "quorvex_serve";
}

ServeProcess::ServeProcess(const std::filesystem::path& home, bool requireSession) {
  // The output goes to a file, not a pipe: the server keeps writing lines after "listening", and a
  // closed pipe would end it with SIGPIPE.
  std::filesystem::create_directories(home);
  const int run = ++started;
  std::string outPath = (home / fmt::format("serve-{}.out", run)).string();
  errPath_ = (home / fmt::format("serve-{}.err", run)).string();
  std::string exe = ServeExecutable().string();
  std::string homeVar = "HOME=" + home.string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    putenv(homeVar.data());
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(outPath);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The line is "listening <port>"; the server's banner before it also says "listening on ...".
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(text.data() + start, end - start);
      if (line.rfind("listening ", 0) == 0 && line.size() > 10 &&
          std::isdigit(static_cast<unsigned char>(line[10]))) {
        port_ = static_cast<unsigned short>(std::stoi(std::string(line.substr(10))));
      }
    }
    if (port_ == 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
  }
  if (port_ == 0) {
    Kill();
    throw std::runtime_error("quorvex_serve did not start: " + text);
  }
  // The session file is written before the line is printed.
  std::ifstream session(home / ".Quorvex" / "session.json");
  nlohmann::json info = nlohmann::json::parse(session, nullptr, false);
  if (!requireSession && !info.is_object()) return;
  if (!info.is_object() || !info.contains("token")) {
    Kill();
    throw std::runtime_error("quorvex_serve wrote no session file");
  }
  secret_ = info["token"].get<std::string>();
  RememberSecret(port_, secret_);
}

std::string ServeProcess::Errors() const {
  std::ifstream in(errPath_);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) Kill();
}

int ServeProcess::wait() {
  if (port_ != 0) ForgetSecret(port_);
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
