#pragma once
// A small blocking HTTP client for the tests: one request per call, or raw bytes on a kept connection.
// Every request to a test server carries that run's secret (as "Authorization: Bearer"), the way the
// program's window and the user's tools do, unless the request is marked as a stranger's.

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::testing {

struct HttpResult {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first value of a header, "" when absent (names compared without case).
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;  // Host is added unless given
  std::string body;
  // false: sent as another local program would, without the run's secret (and without an
  // Authorization header unless given in headers).
  bool withSecret = true;
};

// The secret of the server on port, which Send adds to each request to it. TestServer and
// ServeProcess register theirs; a port without one gets requests as they stand.
void RememberSecret(unsigned short port, std::string secret);
void ForgetSecret(unsigned short port);
std::string SecretOf(unsigned short port);

// Sends one request to 127.0.0.1:port and reads the answer (HEAD-aware).
HttpResult Send(unsigned short port, const HttpRequest& request);
HttpResult Get(unsigned short port, const std::string& target,
               std::vector<std::pair<std::string, std::string>> headers = {});
HttpResult PostJSON(unsigned short port, const std::string& target, const std::string& json);

// Writes raw bytes (no secret is added) and returns everything the server sends back until it closes
// or goes quiet.
std::string SendRaw(unsigned short port, const std::string& bytes, int quietMillis = 500);

// One raw connection kept open by the test, for clients that are slow, silent or stop halfway.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends bytes; false when the server has closed the connection.
  bool Write(const std::string& bytes);
  // Reads until the server closes the connection or limit has passed; Closed() tells which.
  std::string ReadUntilClosed(std::chrono::milliseconds limit);
  bool Closed() const { return closed_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool closed_ = false;
};

}  // namespace quorvex::testing
