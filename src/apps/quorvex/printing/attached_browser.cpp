/*
 * Keeps one headless browser for the process and hands out its printer with the run's secret. The
 * state is a single static record behind a mutex: EnablePrinting stores the secret, CurrentBrowser
 * starts or replaces the browser on demand, and StopPrinting takes it out and ends it. Before the
 * first and after the last of these, callers get a null printer.
 */
#include "apps/quorvex/printing/attached_browser.h"

#include <mutex>

#include "platform/browser/devtools.h"
#include "platform/browser/launcher.h"
#include "platform/browser/options.h"

namespace quorvex::program {
namespace {

// A headless browser and its printer; ends the browser when destroyed.
class PrintingBrowser {
 public:
  PrintingBrowser()
      : launcher_(browser::ApplyOptions(browser::DefaultOptions())),
        connection_(launcher_.Connect()),
        printer_(std::make_shared<browser::PagePrinter>(*connection_)) {}

  // The browser has 5 seconds to answer the close request and 10 more to exit; failing either, its
  // process is terminated.
  ~PrintingBrowser() {
    try {
      connection_->Call("Browser.close", nlohmann::json::object(), {}, std::chrono::seconds(5));
    } catch (const std::exception&) {
      launcher_.Terminate();
    }
    connection_.reset();
    if (!launcher_.WaitFor(std::chrono::seconds(10))) {
      launcher_.Terminate();
      launcher_.Wait();
    }
  }

  bool Running() const { return !connection_->Closed(); }
  const std::shared_ptr<browser::PagePrinter>& Printer() const { return printer_; }

 private:
  // Declared in the order they are built: the connection comes from the launcher, the printer from
  // the connection.
  browser::Launcher launcher_;
  std::unique_ptr<browser::DevToolsConnection> connection_;
  std::shared_ptr<browser::PagePrinter> printer_;
};

struct Printing {
  std::mutex mutex;
  bool enabled = false;
  std::string secret;
  std::unique_ptr<PrintingBrowser> browser;
};

Printing& printing() {
  static Printing state;
  return state;
}

}  // namespace

void EnablePrinting(std::string secret) {
  std::lock_guard lock(printing().mutex);
  printing().enabled = true;
  printing().secret = std::move(secret);
}

AttachedBrowser CurrentBrowser() {
  Printing& state = printing();
  // Held during the launch too, so callers arriving together share one browser. A launch that
  // throws leaves the pointer null, and the next call tries again.
  std::lock_guard lock(state.mutex);
  if (!state.enabled) return {};
  // A browser that has ended (it crashed, or was killed) is replaced; the prints that held its
  // printer have failed with a lost connection by now.
  if (state.browser && !state.browser->Running()) state.browser.reset();
  if (!state.browser) state.browser = std::make_unique<PrintingBrowser>();
  return {state.browser->Printer(), state.secret};
}

void StopPrinting() {
  // Declared outside the locked block, so the slow shutdown runs once the mutex is free.
  std::unique_ptr<PrintingBrowser> ending;
  {
    std::lock_guard lock(printing().mutex);
    printing().enabled = false;
    ending = std::move(printing().browser);
  }
}

}  // namespace quorvex::program
