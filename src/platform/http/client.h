#pragma once
// Outgoing HTTP requests (libcurl): https with the peer's certificate and host name checked against the
// system's certificates, or plain http; no redirects are followed.

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::http {

// No answer: the host could not be reached, TLS failed, or the time ran out. what() is libcurl's text.
class ClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A URL the secure requests refuse: not https, and not plain http to a loopback host.
class InsecureUrl : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClientResponse {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  // The first value of a header (name in lower case), "" when absent.
  std::string Header(std::string_view lowerName) const;
};

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent for POST (also when empty) and PUT
  std::chrono::milliseconds timeout{30000};
  std::size_t maxBody = 4u * 1024 * 1024;  // a longer answer ends the transfer (ClientError)
};

// True for https URLs and for http URLs whose host is 127.0.0.1, ::1 or localhost.
bool IsSecureOrLoopback(std::string_view url);

// Sends the request when its URL passes IsSecureOrLoopback (InsecureUrl otherwise) and answers
// whatever status the server sent; ClientError when no answer came, or when it is longer than maxBody.
ClientResponse SendSecure(const ClientRequest& request);

// GETs the URL (http or https only) with "Accept: application/json", waiting at most `timeout` for
// the whole exchange; answers whatever status the server sent. Bodies above 4 MB are refused.
ClientResponse Get(const std::string& url, std::chrono::milliseconds timeout);

}  // namespace quorvex::http
