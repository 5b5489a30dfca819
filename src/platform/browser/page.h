#pragma once
// The page that the program controls: the first page target of the browser, attached over a flat
// session, with its load and visibility waits.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/browser/devtools.h"

namespace quorvex::browser {

// A page load that failed; what() is "page load error " and the browser's error text.
class PageLoadError : public std::runtime_error {
 public:
  explicit PageLoadError(const std::string& errorText) : std::runtime_error("page load error " + errorText) {}
};

class PageSession {
 public:
  // Starts following the connection's events; the connection must outlive the session's calls.
  explicit PageSession(DevToolsConnection& connection);
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // Discovers the browser's targets, attaches to the first one of type "page" (waiting for it if there
  // is none yet) and enables its page, runtime, network and DOM domains with page lifecycle events.
  // Throws ConnectionLost or DevToolsError.
  void Attach();

  // Navigates to url and waits until the main document has loaded: a new document started (lifecycle
  // "init") and its load event fired afterwards, or the navigation stayed within the document.
  // Throws PageLoadError when the browser reports an error text or the document's request fails.
  void Navigate(const std::string& url);

  // Waits until an element matching selector exists and is visible: the browser computes its box model
  // and it has a non-zero width or height or at least one layout rectangle. No time limit; throws
  // ConnectionLost when the browser ends first.
  void WaitVisible(const std::string& selector);

  // Waits for the given time; throws ConnectionLost when the browser ends meanwhile.
  void Sleep(std::chrono::milliseconds duration);

  // Places the page's window over the screen's work area (the screen less the desktop's panels), as
  // the page's screen reports it. Throws DevToolsError or ConnectionLost.
  void FitWindowToScreen();

  const std::string& SessionId() const { return sessionId_; }
  const std::string& TargetId() const { return targetId_; }

 private:
  struct State;

  bool visible(const std::string& selector);

  DevToolsConnection& connection_;
  std::string sessionId_;
  std::string targetId_;
  // Shared with the connection's handlers, which may run after this object is gone.
  std::shared_ptr<State> state_;
};

}  // namespace quorvex::browser
