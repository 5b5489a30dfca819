/*
 * Drives one browser page by sending DevTools commands and matching them with the events that come
 * back. Handlers registered by the constructor record events in a shared State under its mutex and
 * signal its condition variable, on which Attach, Navigate and Sleep wait. Attach has to run
 * before the other page calls, because it obtains the session and target ids they send and the
 * session id by which events are filtered. The polling loops pause through Sleep, so a closed
 * connection ends them too.
 */
#include "platform/browser/page.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace quorvex::browser {

using nlohmann::json;

namespace {

constexpr std::chrono::milliseconds kPollInterval{100};

// A missing key and a value that is not a string both give "", so callers need only one test for
// absence.
std::string text(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// What the page's events have told so far, kept in arrival order.
struct PageSession::State {
  // Entries for Page.loadEventFired have empty ids, as that event names neither frame nor loader.
  struct Seen {
    std::string method;
    std::string frameId;
    std::string loaderId;
    std::string name;
  };

  // Guards all the fields below, which the handlers write while a caller may be waiting.
  std::mutex mutex;
  std::condition_variable changed;
  std::string firstPage;
  // The handlers' own copy of the session id, since they may outlive the PageSession. Empty until
  // Attach stores it.
  std::string sessionId;
  // Only ever appended to, so an index taken under the lock stays valid after the lock is
  // released; Navigate depends on this.
  std::vector<Seen> seen;
  std::vector<std::pair<std::string, std::string>> failedRequests;  // request id, error text
  bool closed = false;

  void onEvent(const DevToolsEvent& event) {
    std::lock_guard lock(mutex);
    if (event.method == "Target.targetCreated") {
      const json& info = event.params.value("targetInfo", json::object());
      // Only the first page counts; pages opened later do not replace it.
      if (firstPage.empty() && text(info, "type") == "page") {
        firstPage = text(info, "targetId");
        changed.notify_all();
      }
      return;
    }
    // The empty test is needed because the stored id is empty too before Attach sets it, and
    // events without a session would then match.
    if (event.sessionId.empty() || event.sessionId != sessionId) return;
    const json& p = event.params;
    if (event.method == "Page.lifecycleEvent") {
      seen.push_back({event.method, text(p, "frameId"), text(p, "loaderId"), text(p, "name")});
    } else if (event.method == "Page.loadEventFired") {
      seen.push_back({event.method, "", "", "load"});
    } else if (event.method == "Network.loadingFailed") {
      std::string error = text(p, "errorText");
      // A cancelled request may carry no error text; this gives PageLoadError something to report.
      if (error.empty() && p.value("canceled", false)) error = "net::ERR_ABORTED";
      failedRequests.emplace_back(text(p, "requestId"), error);
    } else {
      return;
    }
    changed.notify_all();
  }
};

PageSession::PageSession(DevToolsConnection& connection)
    : connection_(connection), state_(std::make_shared<State>()) {
  // The handlers capture the shared state and not this, which keeps it alive for as long as the
  // connection holds them.
  connection_.OnEvent([state = state_](const DevToolsEvent& event) { state->onEvent(event); });
  connection_.OnClose([state = state_] {
    std::lock_guard lock(state->mutex);
    state->closed = true;
    state->changed.notify_all();
  });
}

void PageSession::Attach() {
  connection_.Call("Target.setDiscoverTargets", {{"discover", true}});
  std::string targetId;
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->firstPage.empty() || state_->closed; });
    if (state_->firstPage.empty()) throw ConnectionLost();
    targetId = state_->firstPage;
  }
  targetId_ = targetId;
  // With flatten, the session's messages travel over this same connection marked with a session
  // id, which onEvent compares.
  json attached = connection_.Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
  sessionId_ = text(attached, "sessionId");
  {
    std::lock_guard lock(state_->mutex);
    // Stored before the domains are enabled, so that events they cause at once are not filtered
    // out.
    state_->sessionId = sessionId_;
  }
  if (sessionId_.empty()) throw DevToolsError("attach to page " + targetId + ": no session");
  connection_.Call("Page.enable", json::object(), sessionId_);
  connection_.Call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, sessionId_);
  connection_.Call("Runtime.enable", json::object(), sessionId_);
  connection_.Call("Network.enable", json::object(), sessionId_);
  connection_.Call("DOM.enable", json::object(), sessionId_);
}

void PageSession::Navigate(const std::string& url) {
  State& state = *state_;
  size_t seenBefore, failedBefore;
  {
    std::lock_guard lock(state.mutex);
    // Counted before the command is sent, because events of the new document can arrive ahead of
    // its answer. With 7 entries already seen, the scan below starts at index 7 and ignores
    // earlier loads.
    seenBefore = state.seen.size();
    failedBefore = state.failedRequests.size();
  }
  json answer = connection_.Call("Page.navigate", {{"url", url}}, sessionId_);
  if (std::string error = text(answer, "errorText"); !error.empty()) throw PageLoadError(error);
  std::string frameId = text(answer, "frameId");
  std::string loaderId = text(answer, "loaderId");

  if (loaderId.empty()) return;  // the navigation stayed within the document
  // The lock is held from the scan to the wait, which releases it atomically, so no event can slip
  // in between unnoticed.
  std::unique_lock lock(state.mutex);
  for (;;) {
    // Each wake-up scans again from seenBefore, so the flag is worked out afresh.
    bool started = false;
    for (size_t i = seenBefore; i < state.seen.size(); ++i) {
      const State::Seen& s = state.seen[i];
      if (s.method == "Page.lifecycleEvent" && s.frameId == frameId && s.loaderId == loaderId) {
        if (s.name == "init") started = true;
        if (started && s.name == "load") return;
      } else if (s.method == "Page.loadEventFired" && started) {
        // Having no loader id, this event counts only after the new document's "init"; one before
        // it belongs to the previous document.
        return;
      }
    }
    for (size_t i = failedBefore; i < state.failedRequests.size(); ++i) {
      // The main document's request has the loader id as its request id, so a failed image or
      // script does not fail the navigation.
      if (state.failedRequests[i].first == loaderId) throw PageLoadError(state.failedRequests[i].second);
    }
    // Tested after the scans, so a load or failure recorded before the connection closed still
    // decides the result.
    if (state.closed) throw ConnectionLost();
    state.changed.wait(lock);
  }
}

bool PageSession::visible(const std::string& selector) {
  // Fetched anew on each call, as node ids do not survive a change of document.
  json document = connection_.Call("DOM.getDocument", {{"depth", 0}}, sessionId_);
  int root = document.at("root").at("nodeId").get<int>();
  json found = connection_.Call("DOM.querySelector", {{"nodeId", root}, {"selector", selector}}, sessionId_);
  int node = found.value("nodeId", 0);
  // The protocol answers with node id 0 when nothing matches.
  if (node == 0) return false;
  json box = connection_.Call("DOM.getBoxModel", {{"nodeId", node}}, sessionId_);
  const json& model = box.at("model");
  // One non-zero side is enough: a box 0 wide and 20 high counts as visible.
  if (model.value("width", 0.0) > 0 || model.value("height", 0.0) > 0) return true;
  json quads = connection_.Call("DOM.getContentQuads", {{"nodeId", node}}, sessionId_);
  return !quads.value("quads", json::array()).empty();
}

void PageSession::WaitVisible(const std::string& selector) {
  for (;;) {
    try {
      if (visible(selector)) return;
    } catch (const ConnectionLost&) {
      // Caught ahead of the general handler, so that a lost connection ends the wait and is not
      // taken for an element not yet visible.
      throw;
    } catch (const std::exception&) {
      // The document changed between the calls, or the element has no box yet: look again.
    }
    Sleep(kPollInterval);
  }
}

void PageSession::FitWindowToScreen() {
  json value;
  for (int attempt = 0;; ++attempt) {
    try {
      json area = connection_.Call(
          "Runtime.evaluate",
          {{"expression", "[screen.availLeft, screen.availTop, screen.availWidth, screen.availHeight]"},
           {"returnByValue", true}},
          sessionId_);
      value = area.at("result").at("value");
      if (value.is_array() && value.size() == 4) break;
    } catch (const ConnectionLost&) {
      throw;
    } catch (const std::exception&) {
      // The first document is still being replaced: no context to run in yet.
    }
    // Gives up after the 51st failed try, that is after 50 pauses of 100 ms, about 5 seconds plus
    // the time of the calls.
    if (attempt == 50) throw DevToolsError("the screen's size is unknown");
    Sleep(kPollInterval);
  }
  // Sent without a session id, because the Browser domain belongs to the browser; the target id
  // picks the window.
  json window = connection_.Call("Browser.getWindowForTarget", {{"targetId", targetId_}});
  int windowId = window.at("windowId").get<int>();
  // A maximised or full-screen window takes no bounds: it is made normal first.
  connection_.Call("Browser.setWindowBounds",
                   {{"windowId", windowId}, {"bounds", {{"windowState", "normal"}}}});
  // The four values keep the order of the expression above: [0, 25, 1920, 1055] puts the window at
  // left 0, top 25, with width 1920 and height 1055.
  connection_.Call("Browser.setWindowBounds", {{"windowId", windowId},
                                               {"bounds",
                                                {{"left", value.at(0).get<int>()},
                                                 {"top", value.at(1).get<int>()},
                                                 {"width", value.at(2).get<int>()},
                                                 {"height", value.at(3).get<int>()}}}});
}

void PageSession::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(state_->mutex);
  // Page events signal the same condition variable, but the predicate sends the wait back for the
  // rest of its time. If the connection is already closed, this throws at once.
  if (state_->changed.wait_for(lock, duration, [&] { return state_->closed; })) throw ConnectionLost();
}

}  // namespace quorvex::browser
