// Starting and ending the SMTP double on POSIX: fork and exec, SIGKILL.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/smtp_double.h"

namespace quorvex::testing {

namespace {

std::atomic<int> made{0};

std::filesystem::path script() {
  return std::filesystem::path(QUORVEX_SOURCE_DIR) / "tests" / "tools" / "smtp_double.py";
}

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

// A test authority and a certificate for 127.0.0.1 signed by it, made with the openssl tool.
void makeCertificates(const std::filesystem::path& folder) {
  const std::string d = folder.string();
  // -nodes leaves the keys unencrypted, so openssl asks for no passphrase.
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run(fmt::format("openssl req -x509 {} -keyout {}/ca.key -out {}/ca.pem -days 2 -subj /CN=Quorvex-Test-CA",
                  ec, d, d));
  run(fmt::format("openssl req {} -keyout {}/key.pem -out {}/server.csr -subj /CN=127.0.0.1", ec, d, d));
  std::ofstream(folder / "san.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  run(
      fmt::format("openssl x509 -req -in {0}/server.csr -CA {0}/ca.pem -CAkey {0}/ca.key -CAcreateserial "
                  "-out {0}/cert.pem -days 2 -extfile {0}/san.ext",
                  d));
}

}  // namespace

SmtpDouble::SmtpDouble(SmtpDoubleOptions options) {
  // The process id separates test programs running at once, the counter the doubles within one; a
  // folder left under the same name is cleared.
  folder_ = std::filesystem::temp_directory_path() /
            fmt::format("quorvex-smtp-{}-{}", static_cast<long>(getpid()), ++made);
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  std::vector<std::string> args = {"/usr/bin/python3", script().string(), folder_.string()};
  if (!options.auth.empty()) args.insert(args.end(), {"--auth", options.auth});
  if (options.starttls || options.implicitTls) {
    makeCertificates(folder_);
    args.insert(args.end(),
                {"--cert", (folder_ / "cert.pem").string(), "--key", (folder_ / "key.pem").string()});
    if (options.implicitTls) args.emplace_back("--implicit-tls");
  }
  const std::string outPath = (folder_ / "out.txt").string();
  // The pointers refer to the strings in args, so args must not change from here until execv; the
  // list ends with a null, as execv requires.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit ends the child without running exit handlers or
    // flushing buffers copied from the parent.
    _exit(127);
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = ReadWholeFile(outPath);
    // The newline shows that the number is complete: without it, "listening 25" could be the start
    // of "listening 2525". The number begins 10 characters after the match.
    if (const auto at = text.find("listening ");
        at != std::string::npos && text.find('\n', at) != std::string::npos) {
      port_ = static_cast<unsigned short>(std::stoi(text.substr(at + 10)));
    }
    if (port_ == 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // waitpid has already reaped the child, so its id may be reused and Kill must not signal it.
      pid_ = -1;
      break;
    }
  }
  if (port_ == 0) {
    // The destructor does not run when the constructor throws, so the process is ended here.
    Kill();
    throw std::runtime_error("the SMTP double did not start: " + text);
  }
}

void SmtpDouble::Kill() {
  // kill with -1 or 0 would signal many processes rather than one; the check also lets Kill be
  // called again.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace quorvex::testing
