#pragma once
// The browser the server prints with: a headless browser of the program's own, started through the
// launcher when the first PDF is asked for and kept until the program ends. (The window's browser
// would show every page it prints as a window of its own.) Until printing is enabled, there is none.

#include <memory>
#include <string>

#include "platform/browser/printer.h"

namespace quorvex::program {

// The printer of the attached browser and the run's secret, which its pages show to the server.
struct AttachedBrowser {
  std::shared_ptr<browser::PagePrinter> printer;
  std::string secret;
};

// From now on CurrentBrowser starts the printing browser when it needs one; its pages carry secret.
void EnablePrinting(std::string secret);

// The printing browser, started now when it is enabled and not running yet (or has ended); a null
// printer when printing is not enabled. Throws browser::LaunchError when it cannot be started.
AttachedBrowser CurrentBrowser();

// Disables printing and ends the printing browser, if one runs. No print may be under way: call it
// once the server has stopped.
void StopPrinting();

}  // namespace quorvex::program
