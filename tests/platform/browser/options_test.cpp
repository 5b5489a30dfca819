#include "platform/browser/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quorvex::browser {
namespace {

constexpr const char* kPage = "http://127.0.0.1:40123";

std::vector<std::string> windowCommandLine() {
  return CommandLine(ApplyOptions(WindowOptions(kPage)), "/tmp/profile-x");
}

TEST(WindowOptions, ListsTheDefaultsThenTheWindowsOwnOptions) {
  EXPECT_EQ(DefaultOptions().size(), 25u);
  EXPECT_EQ(WindowOptions(kPage).size(), 74u);
  // The headless option sets three flags at once.
  EXPECT_EQ(DefaultOptions()[2].size(), 3u);
}

TEST(ApplyOptions, KeepsTheLastValueOfEachName) {
  FlagMap flags = ApplyOptions(WindowOptions(kPage));
  EXPECT_EQ(flags.size(), 45u);
  struct Case {
    const char* name;
    FlagValue value;
  } cases[] = {
      {"headless", false},
      {"hide-scrollbars", false},
      {"enable-automation", false},
      {"mute-audio", true},
      {"disable-features", std::string("TranslateUI,BlinkGenPropertyTrees,Translate")},
      {"enable-features", std::string("NetworkService,NetworkServiceInProcess")},
      {"app", std::string(kPage)},
      {"password-store", std::string("basic")},
      {"proxy-bypass-list", std::string("*")},
  };
  for (const auto& c : cases) EXPECT_EQ(flags.at(c.name), c.value) << c.name;
}

TEST(CommandLine, PassesEachTrueOrTextFlagOnceAndEndsWithTheProfileDebuggingPipeAndBlankPage) {
  std::vector<std::string> args = windowCommandLine();
  ASSERT_EQ(args.size(), 34u + 8u + 3u);
  EXPECT_EQ(args[args.size() - 3], "--user-data-dir=/tmp/profile-x");
  EXPECT_EQ(args[args.size() - 2], "--remote-debugging-pipe");
  EXPECT_EQ(args.back(), "about:blank");

  std::set<std::string> unique(args.begin(), args.end());
  EXPECT_EQ(unique.size(), args.size()) << "a flag is passed twice";

  const char* expected[] = {
      "--no-first-run",
      "--no-default-browser-check",
      "--mute-audio",
      "--disable-background-networking",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-breakpad",
      "--disable-client-side-phishing-detection",
      "--disable-default-apps",
      "--disable-dev-shm-usage",
      "--disable-extensions",
      "--disable-hang-monitor",
      "--disable-ipc-flooding-protection",
      "--disable-popup-blocking",
      "--disable-prompt-on-repost",
      "--disable-renderer-backgrounding",
      "--disable-sync",
      "--metrics-recording-only",
      "--safebrowsing-disable-auto-update",
      "--use-mock-keychain",
      "--disable-gpu",
      "--disable-logging",
      "--noerrdialogs",
      "--no-message-box",
      "--disable-translate",
      "--safe-mode",
      "--disable-background-mode",
      "--disable-plugins",
      "--disable-plugins-discovery",
      "--disable-devtools",
      "--disable-infobars",
      "--use-fake-device-for-media-stream",
      "--disable-accelerated-2d-canvas",
      "--no-proxy-server",
      "--app=http://127.0.0.1:40123",
      "--user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/80.0.3987.163 Safari/537.36",
      "--enable-features=NetworkService,NetworkServiceInProcess",
      "--disable-features=TranslateUI,BlinkGenPropertyTrees,Translate",
      "--force-color-profile=srgb",
      "--password-store=basic",
      "--proxy-server=direct://",
      "--proxy-bypass-list=*"};
  for (const char* flag : expected) EXPECT_EQ(unique.count(flag), 1u) << flag;

  // No port for another process to reach the browser by; the window's place comes from the screen.
  for (const std::string& arg : args) {
    for (const char* absent : {"--headless", "--hide-scrollbars", "--enable-automation",
                               "--remote-debugging-port", "--window-position", "--window-size"}) {
      EXPECT_NE(arg.rfind(absent, 0), 0u) << arg;
    }
  }
}

}  // namespace
}  // namespace quorvex::browser
