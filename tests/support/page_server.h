#pragma once
// A tiny HTTP server on 127.0.0.1 for browser tests: answers GET requests with fixed HTML pages by path
// (404 for other paths), one connection at a time, closing each after its answer.

#include <map>
#include <memory>
#include <string>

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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::test_support
