#pragma once
// Outgoing HTTP GET requests (libcurl): https with the peer's certificate and host name checked
// against the system's certificates, or plain http; no redirects are followed.

#include <chrono>
#include <stdexcept>
#include <string>

namespace quorvex::http {

// No answer: the host could not be reached, TLS failed, or the time ran out. what() is libcurl's text.
class ClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClientResponse {
  long status = 0;
  std::string body;
};

// GETs the URL (http or https only) with "Accept: application/json", waiting at most `timeout` for
// the whole exchange; answers whatever status the server sent. Bodies above 4 MB are refused.
ClientResponse Get(const std::string& url, std::chrono::milliseconds timeout);

}  // namespace quorvex::http
