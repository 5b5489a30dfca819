// The browser search on Windows: Chrome, then Edge, then Chromium, in the folders their installers use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/browser/launcher.h"
#include "support/test_server.h"

namespace quorvex::browser {
namespace {

namespace stdfs = std::filesystem;

// Gives a path the form FindBrowser is expected to answer: backslashes on Windows and UTF-8 bytes.
// u8string has its own character type, so the bytes are copied into a plain string.
std::string utf8(const stdfs::path& path) {
  const std::u8string text = path.lexically_normal().make_preferred().u8string();
  return std::string(text.begin(), text.end());
}

TEST(FindBrowserWindows, ChromeThenEdgeThenChromiumElseNothing) {
  testing::TempDir dir;
  // The letters outside ASCII make the test fail if a path is converted through the system code
  // page on the way.
  const stdfs::path root = dir.Path() / u8"Łukasz Żółć";
  const stdfs::path programs = root / "Program Files", programs86 = root / "Program Files (x86)",
                    local = root / "AppData" / "Local";
  const stdfs::path chrome = programs / "Google/Chrome/Application/chrome.exe";
  const stdfs::path chromeLocal = local / "Google/Chrome/Application/chrome.exe";
  const stdfs::path edge86 = programs86 / "Microsoft/Edge/Application/msedge.exe";
  const stdfs::path edge = programs / "Microsoft/Edge/Application/msedge.exe";
  const stdfs::path chromium = local / "Chromium/Application/chrome.exe";
  struct Case {
    std::vector<stdfs::path> installed;
    std::string found;
  } cases[] = {
      {{}, ""},
      {{chromium}, utf8(chromium)},
      {{edge, chromium}, utf8(edge)},
      {{edge86, edge, chromium}, utf8(edge86)},
      {{chromeLocal, edge, chromium}, utf8(chromeLocal)},
      {{chrome, chromeLocal, edge86}, utf8(chrome)},
  };
  // Every folder searched lies under the temporary root, so browsers installed on the machine are
  // not found.
  const BrowserSearch search{"", utf8(root), utf8(programs), utf8(programs86), utf8(local)};
  for (const auto& c : cases) {
    // Clears the files of the previous case, which could otherwise be found first.
    stdfs::remove_all(root);
    for (const auto& file : c.installed) {
      stdfs::create_directories(file.parent_path());
      std::ofstream(file) << "MZ";
    }
    EXPECT_EQ(FindBrowser(search), c.found);
  }
  // No browser at all: starting one says so.
  stdfs::remove_all(root);
  // The constructor stands outside the check: a missing browser must be reported by Start, not
  // before.
  Launcher launcher(FlagMap{}, search);
  EXPECT_THROW(launcher.Start(), BrowserMissing);
}

}  // namespace
}  // namespace quorvex::browser
