#include "apps/quorvex/desktop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "apps/quorvex/check.h"
#include "apps/quorvex/printing/attached_browser.h"
#include "apps/quorvex/session_file.h"
#include "i18n/i18n.h"
#include "initializers/settings.h"
#include "platform/browser/console.h"
#include "platform/browser/devtools.h"
#include "platform/browser/launcher.h"
#include "platform/browser/options.h"
#include "platform/browser/page.h"
#include "platform/desktop/notice.h"
#include "platform/http/server.h"
#include "platform/http/session_secret.h"
#include "utils/log.h"
#include "utils/port.h"

namespace quorvex::program {
namespace {

// When the program started (its static objects are made before main): the log says how long the
// window took to show its start page from here.
const std::chrono::steady_clock::time_point launched = std::chrono::steady_clock::now();

long long millisSinceLaunch() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - launched)
      .count();
}

// The page's console output goes to the log, each line as it stands.
void logConsole(const browser::DevToolsEvent& event) {
  for (const std::string& line : browser::ConsoleLines(event)) LogLine(line);
}

// Waits until something accepts connections on 127.0.0.1:port, at most a few seconds: the browser's
// first request should not race the server's start. Gives up silently; a failed load is reported later.
void awaitListening(unsigned short port) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  for (int attempt = 0; attempt < 100; ++attempt) {
    asio::ip::tcp::socket probe(io);
    boost::system::error_code error;
    probe.connect(endpoint, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The secret's cookie for the server on port, set in the window's browser before any page of the
// program loads: HttpOnly keeps it from the pages' scripts, SameSite=Strict from other sites' requests.
void setSecretCookie(browser::DevToolsConnection& connection, unsigned short port,
                     const std::string& secret) {
  connection.Call("Storage.setCookies",
                  {{"cookies", nlohmann::json::array({{{"name", http::SecretCookieName(port)},
                                                       {"value", secret},
                                                       {"url", fmt::format("http://127.0.0.1:{}/", port)},
                                                       {"path", "/"},
                                                       {"httpOnly", true},
                                                       {"secure", false},
                                                       {"sameSite", "Strict"}}})}});
}

// Watches the program's window (the page target `targetId`) from the moment it is made: another window
// of the same browser (an invoice's PDF) must never keep the program once its own window has closed.
class WindowWatch {
 public:
  WindowWatch(browser::DevToolsConnection& connection, std::string targetId)
      : connection_(connection), closed_(std::make_shared<Closed>()) {
    auto mark = [closed = closed_] {
      {
        std::lock_guard lock(closed->mutex);
        closed->done = true;
      }
      closed->changed.notify_all();
    };
    connection.OnEvent([mark, targetId = std::move(targetId)](const browser::DevToolsEvent& event) {
      if (event.method != "Target.targetDestroyed" && event.method != "Target.detachedFromTarget") return;
      if (event.params.value("targetId", std::string()) == targetId) mark();
    });
    connection.OnClose(mark);
  }

  // Waits until the window has closed or the browser has ended; then asks the browser to close what
  // is left and gives it a few seconds to end.
  void AwaitClosed() {
    {
      std::unique_lock lock(closed_->mutex);
      closed_->changed.wait(lock, [&] { return closed_->done; });
    }
    if (connection_.Closed()) return;
    try {
      connection_.Call("Browser.close", nlohmann::json::object(), {}, std::chrono::seconds(5));
    } catch (const browser::DevToolsError&) {
      // the browser may end before it answers
    }
    connection_.WaitClosedFor(std::chrono::seconds(10));
  }

 private:
  struct Closed {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  browser::DevToolsConnection& connection_;
  std::shared_ptr<Closed> closed_;
};
// Tells the user, in the language of the settings, that no browser is installed (Windows only: on
// Linux the plain browser name is tried and fails with its own message).
void tellNoBrowser() {
  std::string lang = "pl";
  auto settings = initializers::CurrentSettings();
  if (settings && settings->contains("Language") && (*settings)["Language"].is_string())
    lang = (*settings)["Language"].get<std::string>();
  desktop::ShowNotice("Quorvex", i18n::Translate(lang,
                                                 "Nie znaleziono przeglądarki Chrome, Edge ani Chromium. "
                                                 "Zainstaluj jedną z nich i uruchom Quorvex ponownie."));
}

unsigned short freePort() {
  try {
    return utils::RandomPort();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::fflush(nullptr);
    std::_Exit(2);
  }
}

}  // namespace

void Start(const DesktopServer& server) {
  Print("Talvane DESKTOP Start..\n");
  unsigned short port = freePort();

  std::thread serving([&server, port] {
    try {
      server.listen("127.0.0.1", port);
    } catch (const std::exception& e) {
      Printf("Failed to start server: {}\n", e.what());
      std::fflush(nullptr);
      std::_Exit(1);
    }
  });

  awaitListening(port);

  std::string pageUrl = fmt::format("http://127.0.0.1:{}", port);
  try {
    WriteSessionFile(pageUrl, server.secret);
  } catch (const std::exception& e) {
    LogLine(e.what());  // the window works without it; only the user's own tools miss it
  }
  // The invoices' PDF files are printed by a headless browser of their own, started on first need.
  EnablePrinting(server.secret);
  browser::Launcher launcher(browser::ApplyOptions(browser::WindowOptions(pageUrl + kStartPage)));
  std::unique_ptr<browser::DevToolsConnection> connection;
  std::unique_ptr<WindowWatch> window;
  std::exception_ptr failure;
  try {
    connection = launcher.Connect();
    const long long browserReady = millisSinceLaunch();
    connection->OnEvent(logConsole);
    setSecretCookie(*connection, port, server.secret);
    browser::PageSession page(*connection);
    page.Attach();
    window = std::make_unique<WindowWatch>(*connection, page.TargetId());
    page.FitWindowToScreen();
    page.Navigate(pageUrl);
    page.WaitVisible("h1");
    Logf("start page shown {} ms after launch (the browser answered after {} ms)", millisSinceLaunch(),
         browserReady);
    page.Sleep(std::chrono::seconds(5));
    page.WaitVisible("h1");
  } catch (const browser::BrowserMissing&) {
    tellNoBrowser();
    failure = std::current_exception();
  } catch (...) {
    // A step cut short by the window's closing fails with whatever the browser said last (an aborted
    // load, a lost session): when the connection ends right after, report the closing that it is.
    bool closing = connection && connection->WaitClosedFor(std::chrono::seconds(2));
    failure = closing ? std::make_exception_ptr(browser::ConnectionLost()) : std::current_exception();
    // The window is gone, so its browser is ending: its profile need not outlive the program.
    if (closing) launcher.WaitFor(std::chrono::seconds(5));
  }
  // checkErr ends the process at once, without the handlers of a normal exit.
  if (failure) {
    StopPrinting();
    RemoveSessionFile();
  }
  checkErr(failure);

  window->AwaitClosed();
  Logf("Thank you for using our program. {}", kMakerAddress);
  try {
    server.shutdown();
    serving.join();
  } catch (const std::exception& e) {
    Printf("Failed to stop server: {}\n", e.what());
    if (serving.joinable()) serving.detach();  // perhaps still serving: the process ends soon anyway
  }
  LogLine("End.");
  // After the server: no print is under way any more.
  StopPrinting();

  connection.reset();
  launcher.Wait();
  RemoveSessionFile();
}

void Start(http::Server& server, const std::string& secret) {
  Start(DesktopServer{
      [&server](const std::string& host, unsigned short port) { server.Listen(host, port); },
      [&server] { server.Shutdown(); },
      secret,
  });
}

}  // namespace quorvex::program
