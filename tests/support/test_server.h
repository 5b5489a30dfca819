#pragma once
// The program as the tests see it: start-up up to the routes against a fresh temporary home directory,
// serving on a loopback port chosen by the system, with its session file written and its secret known
// to the HTTP client of the tests. One at a time per process.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "apps/quorvex/prod.h"

namespace quorvex::testing {

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestServer {
 public:
  // Runs the start-up steps with HOME set to a new temporary folder and starts serving.
  TestServer();
  // The same, after prepareHome(home) has put files into the new home (an older database file).
  explicit TestServer(const std::function<void(const std::filesystem::path& home)>& prepareHome);
  ~TestServer();
  unsigned short Port() const { return port_; }
  // This run's secret, which every request of the test client carries.
  const std::string& Secret() const { return program_->secret; }
  // The home directory and the application folder of this run.
  const std::filesystem::path& Home() const { return home_.Path(); }
  std::filesystem::path AppFolder() const { return home_.Path() / ".Quorvex"; }
  program::Program& Program() { return *program_; }

 private:
  TempDir home_;
  std::string oldHome_;
  std::unique_ptr<program::Program> program_;
  std::thread thread_;
  unsigned short port_ = 0;
};

}  // namespace quorvex::testing
