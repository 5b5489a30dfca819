#pragma once
// A tiny HTTP server on 127.0.0.1 for browser tests: answers GET requests with fixed HTML pages by path
// (404 for other paths), one connection at a time, closing each after its answer. It keeps the paths it
// was asked for, so that a test can count the requests a program made (the stand-in of NBP's API).

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvex::test_support {

// Path → HTML.
using Pages = std::map<std::string, std::string>;

class PageServer {
 public:
  explicit PageServer(Pages pages);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Url() const;
  // The paths of the requests answered so far, in order.
  std::vector<std::string> Requested() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::test_support
