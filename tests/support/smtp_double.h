#pragma once
// The SMTP server of the tests (tests/tools/smtp_double.py over Debian's aiosmtpd) as a process on a
// loopback port, with what it received read back as Python's email module parsed it. Starting and ending
// the process are twins: smtp_double_posix.cpp, and smtp_double_win.cpp (under Wine the Linux Python is
// started, which Wine runs as a detached Linux process, so it is asked to end by a file).

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvex::testing {

struct SmtpDoubleOptions {
  std::string auth;  // "user:password": a login is required
  bool starttls = false;
  bool implicitTls = false;
};

class SmtpDouble {
 public:
  // Starts the server over a new folder and waits (up to 30 s) for its port; throws std::runtime_error
  // when it does not start. With STARTTLS or TLS it serves a certificate for 127.0.0.1 signed by a
  // test authority of its own (CaFile()).
  explicit SmtpDouble(SmtpDoubleOptions options = {});
  ~SmtpDouble();  // ends the process
  SmtpDouble(const SmtpDouble&) = delete;
  SmtpDouble& operator=(const SmtpDouble&) = delete;

  unsigned short Port() const { return port_; }
  std::string CaFile() const { return (folder_ / "ca.pem").string(); }
  // What to do with the next messages (see smtp_double.py): "accept", [code, "text"] or "drop".
  void Plan(const nlohmann::json& actions);
  // The messages received so far, oldest first: the JSON descriptions of smtp_double.py.
  std::vector<nlohmann::json> Received() const;
  // Waits up to `seconds` for at least n messages; answers them.
  std::vector<nlohmann::json> WaitFor(std::size_t n, int seconds = 30) const;
  // The raw message n (0-based), as received.
  std::string Raw(std::size_t n) const;
  // Ends the server (SIGKILL on POSIX; on Windows it is asked to by a file and waited for): the
  // connections it held are dropped.
  void Kill();

 private:
  std::filesystem::path folder_;
  long pid_ = -1;            // POSIX: the server's process
  void* process_ = nullptr;  // Windows: the server's process, when it is a Windows process
  unsigned short port_ = 0;
};

// Reads a whole file.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace quorvex::testing
