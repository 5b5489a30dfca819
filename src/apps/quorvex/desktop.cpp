#include "apps/quorvex/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "apps/quorvex/check.h"
#include "platform/browser/console.h"
#include "platform/browser/devtools.h"
#include "platform/browser/launcher.h"
#include "platform/browser/options.h"
#include "platform/browser/page.h"
#include "utils/log.h"
#include "utils/port.h"

namespace quorvex::app {
namespace {

// The page's console output goes to the log, each line as it stands.
void logConsole(const browser::DevToolsEvent& event) {
  for (const std::string& line : browser::ConsoleLines(event)) LogLine(line);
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

  std::string pageUrl = fmt::format("http://127.0.0.1:{}", port);
  browser::Launcher launcher(browser::ApplyOptions(browser::WindowOptions(pageUrl)));
  std::unique_ptr<browser::DevToolsConnection> connection;
  std::exception_ptr failure;
  try {
    connection = std::make_unique<browser::DevToolsConnection>(launcher.Start());
    connection->OnEvent(logConsole);
    browser::PageSession page(*connection);
    page.Attach();
    page.Navigate(pageUrl);
    page.Sleep(std::chrono::seconds(5));
    page.WaitVisible("h1");
  } catch (...) {
    failure = std::current_exception();
  }
  checkErr(failure);

  connection->WaitClosed();
  Logf("Thank you for using our program. {}", kMakerAddress);
  try {
    server.shutdown();
    serving.join();
  } catch (const std::exception& e) {
    Printf("Failed to stop server: {}\n", e.what());
    if (serving.joinable()) serving.detach();  // perhaps still serving: the process ends soon anyway
  }
  LogLine("End.");

  connection.reset();
  launcher.Wait();
}

}  // namespace quorvex::app
