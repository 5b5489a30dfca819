#pragma once
// Starts a Chrome or Chromium browser with a new temporary profile and remote debugging over a pipe
// that only this process holds.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/browser/devtools.h"
#include "platform/browser/options.h"

namespace quorvex::browser {

class ChildProcess;

// A failure to start the browser; what() is the exact message.
class LaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No browser was found (Windows only: elsewhere the plain name is tried).
class BrowserMissing : public LaunchError {
 public:
  using LaunchError::LaunchError;
};

// Where the browser executable is looked for. The folders after path are used on Windows only; any
// may be empty (the profile's AppData\Local and the usual C:\Program Files folders are then assumed).
struct BrowserSearch {
  BrowserSearch(std::string path = {}, std::string userProfile = {}, std::string programFiles = {},
                std::string programFilesX86 = {}, std::string localAppData = {})
      : path(std::move(path)),
        userProfile(std::move(userProfile)),
        programFiles(std::move(programFiles)),
        programFilesX86(std::move(programFilesX86)),
        localAppData(std::move(localAppData)) {}

  std::string path;             // the executable search path (PATH)
  std::string userProfile;      // the user's profile folder (USERPROFILE)
  std::string programFiles;     // %ProgramFiles%
  std::string programFilesX86;  // %ProgramFiles(x86)%
  std::string localAppData;     // %LOCALAPPDATA%
};

// The search of this process's environment.
BrowserSearch EnvironmentSearch();

// The profile folders are made in the system's temporary folder, named with this prefix, the id of the
// process that started the browser and a dash.
inline constexpr std::string_view kProfilePrefix = "quorvex-browser-";

// Removes the profile folders that a process no longer running left behind (a run that was killed
// before it could remove them); the folders of running processes stay.
void RemoveLeftOverProfiles();

// The browser executable: "chrome" and "chrome.exe" on the search path, then on Windows Chrome's
// installation folders (both Program Files folders, the profile's own), Edge's (msedge.exe in both
// Program Files folders), Chromium's, then msedge.exe and chromium.exe on the search path, and ""
// when there is none; elsewhere "chromium", "chromium-browser" and "google-chrome" on the search path,
// and when none is found, the plain name "google-chrome".
std::string FindBrowser(const BrowserSearch& search);

// One browser process. Start launches it; Wait (or the destructor) waits for its end and deletes the
// temporary profile folder.
class Launcher {
 public:
  // How long a started browser may take to answer its first command.
  static constexpr std::chrono::seconds kAnswerTimeout{20};

  // flags: the browser's flags; "no-sandbox" and "test-type" are added when running as root, where
  // Chromium refuses to start without the former and shows a warning bar for it without the latter.
  explicit Launcher(FlagMap flags, BrowserSearch search = EnvironmentSearch());
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Creates the profile folder, starts the browser with its debugging pipe and returns the pipe's
  // messages. Throws LaunchError with the start error.
  std::unique_ptr<MessageChannel> Start();

  // Start, then a connection over the pipe that has answered its first command within answerTimeout.
  // Throws LaunchError: the start error, "the browser did not answer within <n> ms" (the browser is
  // then stopped), or "browser exited before answering: <last output line>".
  std::unique_ptr<DevToolsConnection> Connect(std::chrono::milliseconds answerTimeout = kAnswerTimeout);

  // The last non-empty line the browser has written to its output.
  std::string LastOutputLine();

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
  std::string executable_;
  std::vector<std::string> arguments_;
  std::string profileFolder_;
  std::unique_ptr<ChildProcess> process_;
  std::thread reader_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string lastLine_;
  bool outputEnded_ = false;
  bool waited_ = false;
};

}  // namespace quorvex::browser
