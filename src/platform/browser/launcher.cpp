#include "platform/browser/launcher.h"

#include <filesystem>
#include <system_error>

#include "platform/browser/process.h"

namespace quorvex::browser {
namespace {

std::string trimLine(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Deletes the profile folder; the browser's helper processes may still be closing files in it for a
// moment, so a failed attempt is retried a few times.
void removeFolder(const std::string& folder) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!std::filesystem::exists(folder, error)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

#ifdef _WIN32
// A path from UTF-8 text (a narrow string would be read in the ANSI code page).
std::filesystem::path utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::filesystem::path windowsFolder(const std::string& configured, const std::string& fallback) {
  const std::string& text = configured.empty() ? fallback : configured;
  return text.empty() ? std::filesystem::path() : utf8Path(text);
}
#endif

}  // namespace

void RemoveLeftOverProfiles() {
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  if (error) return;
  for (const auto& entry : std::filesystem::directory_iterator(temporary, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kProfilePrefix, 0) != 0) continue;
    const std::string rest = name.substr(std::string_view(kProfilePrefix).size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
    const int pid = std::stoi(rest.substr(0, dash));
    if (ProcessRunning(pid)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

BrowserSearch EnvironmentSearch() {
  return {GetEnv("PATH"), GetEnv("USERPROFILE"), GetEnv("ProgramFiles"), GetEnv("ProgramFiles(x86)"),
          GetEnv("LOCALAPPDATA")};
}

std::string FindBrowser(const BrowserSearch& search) {
  for (const char* name : {"chrome", "chrome.exe"}) {
    if (std::string found = LookPath(name, search.path); !found.empty()) return found;
  }
#ifdef _WIN32
  // Chrome, then Edge (every Windows 10 and 11 has it), then Chromium, each where its installer puts it.
  const std::filesystem::path programs = windowsFolder(search.programFiles, R"(C:\Program Files)");
  const std::filesystem::path programs86 = windowsFolder(search.programFilesX86, R"(C:\Program Files (x86))");
  std::filesystem::path local = windowsFolder(search.localAppData, "");
  if (local.empty() && !search.userProfile.empty())
    local = utf8Path(search.userProfile) / "AppData" / "Local";
  std::vector<std::filesystem::path> installed = {
      programs / "Google/Chrome/Application/chrome.exe",
      programs86 / "Google/Chrome/Application/chrome.exe",
  };
  if (!local.empty()) installed.push_back(local / "Google/Chrome/Application/chrome.exe");
  installed.push_back(programs86 / "Microsoft/Edge/Application/msedge.exe");
  installed.push_back(programs / "Microsoft/Edge/Application/msedge.exe");
  if (!local.empty()) installed.push_back(local / "Chromium/Application/chrome.exe");
  for (const auto& path : installed) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
      const std::u8string text = path.lexically_normal().make_preferred().u8string();
      return std::string(text.begin(), text.end());
    }
  }
  for (const char* name : {"msedge.exe", "chromium.exe"}) {
    if (std::string found = LookPath(name, search.path); !found.empty()) return found;
  }
  return "";
#else
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    if (std::string found = LookPath(name, search.path); !found.empty()) return found;
  }
  return "google-chrome";
#endif
}

Launcher::Launcher(FlagMap flags, BrowserSearch search)
    : flags_(std::move(flags)), search_(std::move(search)) {
  if (RunningAsAdministrator()) {
    flags_.insert_or_assign("no-sandbox", true);
    flags_.insert_or_assign("test-type", true);
  }
}

Launcher::~Launcher() { Wait(); }

std::unique_ptr<MessageChannel> Launcher::Start() {
  executable_ = FindBrowser(search_);
  if (executable_.empty()) throw BrowserMissing("no Chrome, Edge or Chromium is installed");
  try {
    // Named after this process, so that a later start can tell the folders of a run that was killed.
    profileFolder_ = MakeTempFolder(std::string(kProfilePrefix) + std::to_string(CurrentProcessId()) + "-");
  } catch (const std::system_error& e) {
    throw LaunchError(e.what());
  }
  arguments_ = CommandLine(flags_, profileFolder_);
  try {
    process_ = std::make_unique<ChildProcess>(executable_, arguments_, /*debuggingPipe=*/true);
  } catch (const std::system_error& e) {
    removeFolder(profileFolder_);
    profileFolder_.clear();
    throw LaunchError(e.what());
  }
  reader_ = std::thread([this] { drainOutput(); });
  return PipeMessages(process_->TakeDebuggingPipe());
}

std::unique_ptr<DevToolsConnection> Launcher::Connect(std::chrono::milliseconds answerTimeout) {
  auto connection = std::make_unique<DevToolsConnection>(Start());
  try {
    connection->Call("Browser.getVersion", nlohmann::json::object(), {}, answerTimeout);
  } catch (const ConnectionLost&) {
    // The output may still be on its way: its last line says why the browser ended.
    process_->Wait();
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return outputEnded_; });
    throw LaunchError("browser exited before answering: " + lastLine_);
  } catch (const DevToolsError&) {
    process_->Terminate();
    throw LaunchError("the browser did not answer within " + std::to_string(answerTimeout.count()) + " ms");
  }
  return connection;
}

std::string Launcher::LastOutputLine() {
  std::lock_guard lock(mutex_);
  return lastLine_;
}

// Runs on its own thread for the browser's whole life: the browser blocks when its output pipe is full,
// so the output is read to its end; its last line tells why a browser ended early.
void Launcher::drainOutput() {
  std::string pending;
  for (;;) {
    std::string chunk = process_->ReadOutput();
    if (chunk.empty()) break;
    pending += chunk;
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = trimLine(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (line.empty()) continue;
      std::lock_guard lock(mutex_);
      lastLine_ = line.size() > 1000 ? line.substr(0, 1000) : line;
    }
    // A line without an end that grows without bound is kept short.
    if (pending.size() > 65536) pending.erase(0, pending.size() - 1000);
  }
  std::lock_guard lock(mutex_);
  outputEnded_ = true;
  changed_.notify_all();
}

void Launcher::Wait() {
  if (waited_) return;
  waited_ = true;
  if (process_) {
    process_->Wait();
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return outputEnded_; })) {
        process_->AbandonOutput();
      }
    }
    if (reader_.joinable()) reader_.join();
  }
  if (!profileFolder_.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    removeFolder(profileFolder_);
  }
}

bool Launcher::WaitFor(std::chrono::milliseconds limit) {
  if (process_ && !waited_) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_->TryWait() < 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  Wait();
  return true;
}

void Launcher::Terminate() {
  if (process_) process_->Terminate();
}

}  // namespace quorvex::browser
