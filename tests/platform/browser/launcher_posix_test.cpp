/*
 * Tests the search for a browser, its start and its end with shell scripts in place of a real one.
 * Each test writes its scripts into a fresh folder and points the search there, so the browsers
 * installed on the machine play no part. The launcher then runs the script it finds, talks to it
 * over descriptors 3 and 4, and must remove the profile folder once the process has ended.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/browser/devtools.h"
#include "platform/browser/launcher.h"
#include "platform/browser/process.h"

namespace quorvex::browser {
namespace {

namespace stdfs = std::filesystem;

// A fresh folder for fake browser executables, removed at the end of the test.
class FakeBrowsers : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = MakeTempFolder("quorvex-fake-browsers-"); }
  void TearDown() override { stdfs::remove_all(folder_); }

  // Writes an executable shell script named name with the given body.
  void install(const std::string& name, const std::string& body, bool executable = true) {
    // The stream is a temporary, so the file is written and closed before its mode is changed and
    // the script can be run.
    std::string path = folder_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), executable ? 0755 : 0644);
  }

  BrowserSearch search() const { return {folder_, ""}; }

  std::string folder_;
};

// The cases add one earlier name at a time, which fixes the order: chrome, chrome.exe, chromium,
// chromium-browser, google-chrome. The last case shows that a file without the execute bit is
// passed over.
TEST_F(FakeBrowsers, FindsTheFirstBrowserOfTheSearchOrder) {
  struct Case {
    std::vector<std::string> installed;
    std::vector<std::string> notExecutable;
    std::string found;
  } cases[] = {
      {{}, {}, "google-chrome"},
      {{"google-chrome"}, {}, "google-chrome"},
      {{"chromium-browser", "google-chrome"}, {}, "chromium-browser"},
      {{"chromium", "chromium-browser", "google-chrome"}, {}, "chromium"},
      {{"chrome.exe", "chromium"}, {}, "chrome.exe"},
      {{"chrome", "chrome.exe", "chromium"}, {}, "chrome"},
      {{"google-chrome"}, {"chromium"}, "google-chrome"},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so what the previous one installed has to go first.
    for (const auto& entry : stdfs::directory_iterator(folder_)) stdfs::remove(entry.path());
    for (const auto& name : c.installed) install(name, "exit 0");
    for (const auto& name : c.notExecutable) install(name, "exit 0", false);
    // With nothing installed the search answers the bare name "google-chrome"; a browser it does
    // find comes with its full path.
    std::string expected =
        c.found == "google-chrome" && c.installed.empty() ? c.found : folder_ + "/" + c.found;
    EXPECT_EQ(FindBrowser(search()), expected) << c.found;
  }
}

TEST_F(FakeBrowsers, SpeaksOverTheInheritedPipeKeepsDrainingAndRemovesTheProfile) {
  // Like Debian's wrapper: noise first, far more output than a pipe holds, then one answer on
  // descriptor 4 to the first command read from descriptor 3, each message ended by a NUL byte.
  install(
      "chromium",
      "echo '/usr/bin/chromium: 1: [: unexpected operator' >&2\n"
      "echo '[1:1:ERROR:bus.cc(407)] Failed to connect to the bus' >&2\n"
      "printf '%s\\n' \"$@\" > " +
          folder_ +
          "/args\n"
          "readlink /proc/$$/fd/3 /proc/$$/fd/4 > " +
          folder_ +
          "/pipes\n"
          "for a; do case $a in --user-data-dir=*) touch \"${a#--user-data-dir=}/Local State\";; esac; done\n"
          "head -c 1000000 /dev/zero | tr '\\0' x >&2\n"
          "head -c 1 <&3 >/dev/null\n"
          "printf "
          "'{\"method\":\"Target.targetCreated\",\"params\":{}}\\000{\"id\":1,\"result\":{\"product\":\"Fake/"
          "1.0\"}}\\000' >&4\n"
          "exit 0");
  // A flag set to false must leave no argument at all: "headless" is missing from the arguments
  // expected below.
  FlagMap flags = {{"app", std::string("http://127.0.0.1:1")}, {"headless", false}};
  // Declared outside the block because the expected arguments need the path after the launcher is
  // gone.
  std::string profile;
  {
    Launcher launcher(flags, search());
    DevToolsConnection connection(launcher.Start());
    std::vector<std::string> events;
    // The script sends nothing on the pipe until it has read the first byte of a command, so a
    // handler set before the first Call cannot miss the event.
    connection.OnEvent([&](const DevToolsEvent& event) { events.push_back(event.method); });
    // The script writes a million bytes to its error output before it reads the command. If nobody
    // drained them it would block there, and this call would never be answered.
    EXPECT_EQ(connection.Call("Browser.getVersion")["product"], "Fake/1.0");
    EXPECT_EQ(events, std::vector<std::string>{"Target.targetCreated"});
    EXPECT_TRUE(connection.WaitClosedFor(std::chrono::seconds(10))) << "the browser's end closes the pipe";
    profile = launcher.ProfileFolder();
    EXPECT_EQ(launcher.Executable(), folder_ + "/chromium");
    EXPECT_EQ(stdfs::path(profile).parent_path(), stdfs::temp_directory_path());
    launcher.Wait();
    // The script left a file named "Local State" in the profile, so the removal has to cope with a
    // folder that is not empty.
    EXPECT_FALSE(stdfs::exists(profile));
  }
  std::ifstream argsFile(folder_ + "/args");
  std::vector<std::string> args;
  for (std::string line; std::getline(argsFile, line);) args.push_back(line);
  std::vector<std::string> expected = {"--app=http://127.0.0.1:1"};
  // Chromium refuses to run as root with its sandbox on, so these two arguments are expected only
  // then.
  if (RunningAsAdministrator()) expected.insert(expected.end(), {"--no-sandbox", "--test-type"});
  expected.insert(expected.end(), {"--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"});
  EXPECT_EQ(args, expected);

  // Descriptors 3 and 4 are the two directions of one local socket, not a file or a port.
  std::ifstream pipesFile(folder_ + "/pipes");
  std::string in, out;
  std::getline(pipesFile, in);
  std::getline(pipesFile, out);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(in.rfind("socket:[", 0), 0u) << in;
  EXPECT_EQ(in, out);
}

TEST_F(FakeBrowsers, ReportsStartFailures) {
  // The blank line written last must not hide the message before it: the error has to quote the
  // last line with text.
  install("chromium-browser", "echo 'Missing X server or $DISPLAY' >&2\necho >&2\nexit 1");
  // exec replaces the shell with sleep, so stopping the process leaves no child behind. Its 30
  // seconds are far beyond the 500 ms allowed below.
  install("chrome", "echo 'still starting'\nexec sleep 30");
  struct Case {
    std::string folder;
    std::string message;
  } cases[] = {
      {folder_ + "/none", "start google-chrome: No such file or directory"},
      {folder_ + "/exits", "browser exited before answering: Missing X server or $DISPLAY"},
      {folder_, "the browser did not answer within 500 ms"},
  };
  stdfs::create_directory(folder_ + "/none");
  stdfs::create_directory(folder_ + "/exits");
  // The failing script moves to a folder of its own, which leaves "chrome" alone in folder_ for
  // the timeout case. The folder "none" stays empty, so the start fails on the bare name.
  stdfs::rename(folder_ + "/chromium-browser", folder_ + "/exits/chromium-browser");
  for (const auto& c : cases) {
    Launcher launcher({}, {c.folder, ""});
    try {
      launcher.Connect(std::chrono::milliseconds(500));
      ADD_FAILURE() << "started: " << c.message;
    } catch (const LaunchError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    std::string profile = launcher.ProfileFolder();
    launcher.Wait();  // the silent browser was stopped, so this returns
    if (!profile.empty()) {
      EXPECT_FALSE(stdfs::exists(profile)) << c.message;
    }
  }
}

}  // namespace
}  // namespace quorvex::browser
