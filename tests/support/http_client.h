#pragma once
// A small blocking HTTP client for the tests: one request per call, or raw bytes on a kept connection.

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
};

// Sends one request to 127.0.0.1:port and reads the answer (HEAD-aware).
HttpResult Send(unsigned short port, const HttpRequest& request);
HttpResult Get(unsigned short port, const std::string& target,
               std::vector<std::pair<std::string, std::string>> headers = {});
HttpResult PostJSON(unsigned short port, const std::string& target, const std::string& json);

// Writes raw bytes and returns everything the server sends back until it closes or goes quiet.
std::string SendRaw(unsigned short port, const std::string& bytes, int quietMillis = 500);

}  // namespace quorvex::testing
