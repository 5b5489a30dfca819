#pragma once
// Prints web pages to PDF with a browser the program drives: the pages are loaded one after the other
// in a background target of the printer's own browser context and printed with Page.printToPDF. A browser
// with a window would show that target as a window of its own (its hidden targets cannot print), so the
// printing browser is a headless one.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/browser/devtools.h"

namespace quorvex::browser {

// How a page is printed. Lengths are in millimetres; the templates are HTML in which the browser
// fills the elements of class "pageNumber" and "totalPages".
struct PrintSettings {
  double paperWidth = 210;  // A4
  double paperHeight = 297;
  double marginTop = 12;
  double marginBottom = 16;
  double marginLeft = 12;
  double marginRight = 12;
  std::string headerTemplate;  // empty: no header
  std::string footerTemplate;  // empty: no footer
  // Request headers sent with every request of the page (the server's secret).
  std::vector<std::pair<std::string, std::string>> requestHeaders;
  // The longest the page may take to load and print.
  std::chrono::milliseconds timeout{30000};
};

// A page that could not be printed: its load failed or the browser refused; what() says which.
class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PagePrinter {
 public:
  // Follows the connection's events; the connection must outlive every Print call.
  explicit PagePrinter(DevToolsConnection& connection);
  ~PagePrinter();
  PagePrinter(const PagePrinter&) = delete;
  PagePrinter& operator=(const PagePrinter&) = delete;

  // Loads url in the printer's target, waits for its load event and its fonts, prints it and returns
  // the PDF's bytes. After a failure the target and its browser context are disposed of (the next page
  // gets new ones). One page at a time: callers
  // from other threads wait. Throws PrintError ("page load error <text>", "the page did not load
  // within <n> ms", the browser's message) or ConnectionLost.
  std::string Print(const std::string& url, const PrintSettings& settings);

 private:
  struct State;

  void openTarget(std::chrono::steady_clock::time_point deadline);
  void disposeContext(const std::string& contextId);
  std::string printInTarget(const std::string& sessionId, const std::string& url,
                            const PrintSettings& settings, std::chrono::steady_clock::time_point deadline);

  DevToolsConnection& connection_;
  // The printer's browser context and its target's session, once opened; guarded by State::job.
  std::string contextId_;
  std::string sessionId_;
  // Shared with the connection's handlers, which may run after this object is gone.
  std::shared_ptr<State> state_;
};

// The bytes of base64 text (the browser's answer to binary data); throws PrintError when it is not
// base64.
std::string DecodeBase64(std::string_view text);

}  // namespace quorvex::browser
