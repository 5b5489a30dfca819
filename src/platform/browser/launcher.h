#pragma once
// Starts a Chrome or Chromium browser with a new temporary profile and remote debugging, and reads the
// DevTools WebSocket address that the browser prints.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/options.h"

namespace quorvex::browser {

class ChildProcess;

// A failure to start the browser or to learn its DevTools address; what() is the exact message.
class LaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the browser executable is looked for.
struct BrowserSearch {
  std::string path;         // the executable search path (PATH)
  std::string userProfile;  // the user's profile folder (USERPROFILE on Windows), may be empty
};

// The search of this process's environment.
BrowserSearch EnvironmentSearch();

// The browser executable: "chrome" and "chrome.exe" on the search path, then (on Windows) the usual
// installation folders of Chrome and Chromium, then (elsewhere) "chromium", "chromium-browser" and
// "google-chrome" on the search path. When none is found, the plain name "google-chrome".
std::string FindBrowser(const BrowserSearch& search);

// One browser process. Start launches it; Wait (or the destructor) waits for its end and deletes the
// temporary profile folder.
class Launcher {
 public:
  static constexpr std::chrono::seconds kAddressTimeout{20};

  // flags: the browser's flags; "no-sandbox" and "test-type" are added when running as root, where
  // Chromium refuses to start without the former and shows a warning bar for it without the latter.
  explicit Launcher(FlagMap flags, BrowserSearch search = EnvironmentSearch(),
                    std::chrono::milliseconds addressTimeout = kAddressTimeout);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Creates the profile folder, starts the browser and returns its DevTools WebSocket address
  // ("ws://127.0.0.1:<port>/devtools/browser/<id>"). Throws LaunchError: the start error,
  // "websocket url timeout reached" when the address does not come within the timeout (the browser
  // is then stopped), or "browser exited before reporting its DevTools address: <last output line>".
  std::string Start();

  // Waits until the browser has ended and its output is drained, then, 10 ms later, deletes the
  // temporary profile folder. Does nothing when the browser was not started; safe to call twice.
  void Wait();

  // Wait, but only when the browser ends within limit; false (and the profile kept) otherwise.
  bool WaitFor(std::chrono::milliseconds limit);

  // Asks the browser to end.
  void Terminate();

  const std::string& Executable() const { return executable_; }
  const std::vector<std::string>& Arguments() const { return arguments_; }
  const std::string& ProfileFolder() const { return profileFolder_; }

 private:
  void drainOutput();

  FlagMap flags_;
  BrowserSearch search_;
  std::chrono::milliseconds addressTimeout_;
  std::string executable_;
  std::vector<std::string> arguments_;
  std::string profileFolder_;
  std::unique_ptr<ChildProcess> process_;
  std::thread reader_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string address_;
  std::string lastLine_;
  bool outputEnded_ = false;
  bool waited_ = false;
};

}  // namespace quorvex::browser
