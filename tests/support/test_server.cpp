/*
 * Runs the program inside the test process, against a temporary home folder, and takes it down
 * again. The constructor binds a port before it registers the secret and writes the session file,
 * since both need the port number, and then serves on a thread of its own. The destructor
 * withdraws both before stopping the server.
 */
#include "support/test_server.h"

#include <cstdlib>
#include <random>

#include "apps/quorvex/session_file.h"
#include "support/http_client.h"

namespace quorvex::testing {

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() / ("quorvex-test-" + std::to_string(rd()));
    // Returns false when the folder already exists, so a name clash draws another number; other
    // errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

TestServer::TestServer() : TestServer([](const std::filesystem::path&) {}) {}

TestServer::TestServer(const std::function<void(const std::filesystem::path& home)>& prepareHome) {
  prepareHome(home_.Path());
  if (const char* home = std::getenv("HOME")) oldHome_ = home;
  setenv("HOME", home_.Path().c_str(), 1);
  program_ = program::Prepare();
  port_ = program_->server->Bind("127.0.0.1", 0);
  RememberSecret(port_, program_->secret);
  program::WriteSessionFile("http://127.0.0.1:" + std::to_string(port_), program_->secret);
  thread_ = std::thread([this] { program_->server->Serve(); });
}

TestServer::~TestServer() {
  program::RemoveSessionFile();
  ForgetSecret(port_);
  // Shutdown comes before join, which waits for Serve() to return; program_ is released only
  // afterwards because the thread uses its server.
  program_->server->Shutdown();
  thread_.join();
  program_.reset();
  if (!oldHome_.empty()) setenv("HOME", oldHome_.c_str(), 1);
}

}  // namespace quorvex::testing
