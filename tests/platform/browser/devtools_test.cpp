// The DevTools client against a real headless Chromium, over its debugging pipe, and pages of a small
// local server.
#include "platform/browser/devtools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/browser/console.h"
#include "platform/browser/launcher.h"
#include "platform/browser/page.h"
#include "support/page_server.h"
#include "utils/port.h"

namespace quorvex::browser {
namespace {

using nlohmann::json;

// The error is thrown from a timer, so it comes after the three console calls and "Uncaught" is
// the last line expected.
const char* kConsolePage = R"(<!doctype html><html><body><h1>Witaj</h1><script>
console.log("100% sure %s %d");
console.log("values", 7, 1.5, true, null, undefined, [1, "a"], {a: 1});
console.warn("rtc connected");
setTimeout(() => { throw new Error("boom"); }, 0);
</script></body></html>)";

// The heading is in the document from the start but not displayed for 700 ms, so a wait that only
// looked for the element would end too early.
const char* kLateHeadingPage =
    R"(<!doctype html><html><body><h1 id="h" style="display:none">Later</h1><script>
setTimeout(() => { document.getElementById("h").style.display = "block"; }, 700);
</script></body></html>)";

const char* kHiddenHeadingPage = R"(<!doctype html><html><body><h1 hidden>Never</h1></body></html>)";

// A headless Chromium with its own DevTools connection and the page attached.
class HeadlessBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    FlagMap flags = ApplyOptions(DefaultOptions());
    flags["disable-gpu"] = true;
    launcher_ = std::make_unique<Launcher>(flags, BrowserSearch{"/usr/bin", ""});
    connection_ = launcher_->Connect();
    // The handler is set before the page is attached, so no console event of the page can come
    // ahead of it. Events arrive while the test thread sleeps in consoleLines, hence the lock.
    connection_->OnEvent([this](const DevToolsEvent& event) {
      std::lock_guard lock(mutex_);
      for (std::string& line : ConsoleLines(event)) console_.push_back(std::move(line));
    });
    page_ = std::make_unique<PageSession>(*connection_);
    page_->Attach();
  }

  void TearDown() override {
    // ClosingTheBrowserEndsTheWaitsAndTheConnection ends the browser itself, and a call on a
    // closed connection throws, so the close command is sent only while the connection is open.
    if (!connection_->Closed()) {
      try {
        connection_->Call("Browser.close");
      } catch (const DevToolsError&) {
        // the browser may drop the connection before it answers
      }
    }
    connection_->WaitClosed();
    // The page session was made from the connection, so it is destroyed first.
    page_.reset();
    connection_.reset();
    // The path is taken before Wait, because the folder has to be gone once Wait returns.
    std::string profile = launcher_->ProfileFolder();
    launcher_->Wait();
    EXPECT_FALSE(std::filesystem::exists(profile));
  }

  std::vector<std::string> console() {
    std::lock_guard lock(mutex_);
    return console_;
  }

  // Waits up to five seconds until the console has produced count lines.
  std::vector<std::string> consoleLines(size_t count) {
    // 100 rounds of 50 ms make the five seconds. When time runs out the lines so far are returned,
    // so the caller must check the count itself.
    for (int i = 0; i < 100 && console().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return console();
  }

  std::unique_ptr<Launcher> launcher_;
  std::unique_ptr<DevToolsConnection> connection_;
  std::unique_ptr<PageSession> page_;
  // Guards console_, which the event handler fills while the test reads copies of it.
  std::mutex mutex_;
  std::vector<std::string> console_;
};

TEST_F(HeadlessBrowser, LoadsThePageWaitsForItsHeadingAndLogsItsConsole) {
  test_support::PageServer server(test_support::Pages{{"/", kConsolePage}});
  page_->Navigate(server.Url() + "/");
  page_->WaitVisible("h1");
  // Two logs, one warning and one exception give five lines, because a text with "rtc connected"
  // adds a line ahead of its own. The array and the object appear by their descriptions, not their
  // contents.
  std::vector<std::string> expected = {
      "chrome console log 100% sure %s %d",
      "chrome console log values 7 1.5 true null undefined Array(2) Object",
      "str contains soooooooooooooo",
      "chrome console warning rtc connected",
      "Uncaught",
  };
  std::vector<std::string> lines = consoleLines(expected.size());
  // Stops the test on a wrong count: the iterator arithmetic and back() below need at least one
  // line.
  ASSERT_EQ(lines.size(), expected.size());
  // Chromium writes this file into its profile when it listens on a debugging port; with the pipe
  // it must not exist.
  EXPECT_FALSE(std::filesystem::exists(launcher_->ProfileFolder() + "/DevToolsActivePort"))
      << "no port is open";
  EXPECT_EQ(std::vector(lines.begin(), lines.end() - 1), std::vector(expected.begin(), expected.end() - 1));
  EXPECT_EQ(lines.back(), expected.back());
}

TEST_F(HeadlessBrowser, WaitsForAHeadingThatBecomesVisibleLater) {
  test_support::PageServer server(test_support::Pages{{"/late", kLateHeadingPage}});
  page_->Navigate(server.Url() + "/late");
  auto started = std::chrono::steady_clock::now();
  page_->WaitVisible("h1");
  // The page's 700 ms run from its script, but this clock starts only after Navigate returns. The
  // limit of 300 ms allows up to 400 ms to have passed by then, and still proves that WaitVisible
  // waited.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  // The element's id makes it a global variable of the page, so "h" needs no lookup. The session
  // id directs the call to the page and not to the browser.
  json shown = connection_->Call("Runtime.evaluate", {{"expression", "getComputedStyle(h).display"}},
                                 page_->SessionId());
  EXPECT_EQ(shown["result"]["value"], "block");
}

TEST_F(HeadlessBrowser, NavigationToAClosedPortFailsWithThePageLoadError) {
  // The test relies on nobody listening on the port it gets, so that the connection is refused at
  // once.
  std::string url = "http://127.0.0.1:" + std::to_string(utils::RandomPort()) + "/";
  try {
    page_->Navigate(url);
    FAIL() << "navigation succeeded";
  } catch (const PageLoadError& e) {
    EXPECT_EQ(std::string(e.what()), "page load error net::ERR_CONNECTION_REFUSED");
  }
}

TEST_F(HeadlessBrowser, NavigationWithinTheDocumentCompletesWithoutALoad) {
  test_support::PageServer server(test_support::Pages{{"/", kConsolePage}});
  page_->Navigate(server.Url() + "/");
  // Only the fragment changes, so the browser keeps the document and fires no load event. A
  // Navigate that waited for one would hang here.
  page_->Navigate(server.Url() + "/#invoices");
  json hash = connection_->Call("Runtime.evaluate", {{"expression", "location.hash"}}, page_->SessionId());
  EXPECT_EQ(hash["result"]["value"], "#invoices");
}

TEST_F(HeadlessBrowser, ClosingTheBrowserEndsTheWaitsAndTheConnection) {
  test_support::PageServer server(test_support::Pages{{"/", kHiddenHeadingPage}});
  page_->Navigate(server.Url() + "/");
  // The browser ends from outside, as it does when the user closes the window.
  std::thread closer([this] {
    // Half a second lets the test thread reach WaitVisible first. The heading never becomes
    // visible, so only the loss of the connection can end that wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    launcher_->Terminate();
  });
  EXPECT_THROW(page_->WaitVisible("h1"), ConnectionLost);
  closer.join();
  EXPECT_TRUE(connection_->WaitClosedFor(std::chrono::seconds(5)));
  // With the connection gone, Sleep has to throw instead of sitting out its five seconds, and new
  // calls fail the same way.
  EXPECT_THROW(page_->Sleep(std::chrono::seconds(5)), ConnectionLost);
  EXPECT_THROW(connection_->Call("Browser.getVersion"), ConnectionLost);
}

}  // namespace
}  // namespace quorvex::browser
