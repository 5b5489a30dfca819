#include "platform/browser/printer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/crypto/crypto.h"

namespace quorvex::browser {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

std::string text(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The time left until deadline, at least a millisecond (a call with no time left fails at once).
std::chrono::milliseconds left(Clock::time_point deadline) {
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(rest, std::chrono::milliseconds(1));
}

double inches(double millimetres) { return millimetres / 25.4; }

}  // namespace

// What the events of the target being printed have told so far. They are kept, not judged on
// arrival: the events of a navigation may come before the answer that names it.
struct PagePrinter::State {
  std::timed_mutex job;  // one page at a time

  std::mutex mutex;
  std::condition_variable changed;
  std::string sessionId;           // of the target being printed; empty between pages
  std::vector<std::string> loads;  // loader ids whose document fired its load event
  std::vector<std::pair<std::string, std::string>> failures;  // request id, why it failed
  bool closed = false;

  void onEvent(const DevToolsEvent& event) {
    std::lock_guard lock(mutex);
    if (event.sessionId.empty() || event.sessionId != sessionId) return;
    const json& p = event.params;
    if (event.method == "Page.lifecycleEvent") {
      if (text(p, "name") != "load") return;
      loads.push_back(text(p, "loaderId"));
    } else if (event.method == "Network.responseReceived") {
      if (text(p, "type") != "Document") return;
      int status = p.value("response", json::object()).value("status", 0);
      if (status == 200) return;
      failures.emplace_back(text(p, "requestId"), "the page answered " + std::to_string(status));
    } else if (event.method == "Network.loadingFailed") {
      failures.emplace_back(text(p, "requestId"), "page load error " + text(p, "errorText"));
    } else {
      return;
    }
    changed.notify_all();
  }

  void begin(const std::string& session) {
    std::lock_guard lock(mutex);
    sessionId = session;
    loads.clear();
    failures.clear();
  }

  // Why the document of loaderId failed, "" when it has not (yet).
  std::string failureOf(const std::string& loaderId) const {
    for (const auto& [request, why] : failures) {
      if (request == loaderId) return why;
    }
    return {};
  }
};

PagePrinter::PagePrinter(DevToolsConnection& connection)
    : connection_(connection), state_(std::make_shared<State>()) {
  connection_.OnEvent([state = state_](const DevToolsEvent& event) { state->onEvent(event); });
  connection_.OnClose([state = state_] {
    std::lock_guard lock(state->mutex);
    state->closed = true;
    state->changed.notify_all();
  });
}

PagePrinter::~PagePrinter() = default;

std::string PagePrinter::Print(const std::string& url, const PrintSettings& settings) {
  const Clock::time_point deadline = Clock::now() + settings.timeout;
  std::unique_lock job(state_->job, std::defer_lock);
  if (!job.try_lock_until(deadline)) throw PrintError("the browser is busy printing another page");

  std::exception_ptr failure;
  std::string pdf;
  try {
    if (sessionId_.empty()) openTarget(deadline);
    state_->begin(sessionId_);
    pdf = printInTarget(sessionId_, url, settings, deadline);
  } catch (const ConnectionLost&) {
    failure = std::current_exception();
  } catch (const DevToolsError& e) {
    failure = std::make_exception_ptr(PrintError(e.what()));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The next page starts afresh: disposing of the context closes whatever this one left, even a
    // page whose load failed half-way (which Target.closeTarget does not always close).
    state_->begin({});
    if (!contextId_.empty()) disposeContext(contextId_);
    contextId_.clear();
    sessionId_.clear();
    std::rethrow_exception(failure);
  }
  return pdf;
}

// A browser context of the printer's own with one background target in it, attached, its page,
// lifecycle and network events on. Hidden targets (no tab, no window) cannot print; a background
// target of a headless browser shows nowhere. Kept from page to page: a new renderer for every page
// would take longer than the page itself.
void PagePrinter::openTarget(Clock::time_point deadline) {
  contextId_ =
      text(connection_.Call("Target.createBrowserContext", {{"disposeOnDetach", true}}, {}, left(deadline)),
           "browserContextId");
  json created = connection_.Call(
      "Target.createTarget", {{"url", "about:blank"}, {"background", true}, {"browserContextId", contextId_}},
      {}, left(deadline));
  const std::string targetId = text(created, "targetId");
  json attached = connection_.Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, {},
                                   left(deadline));
  std::string sessionId = text(attached, "sessionId");
  if (sessionId.empty()) throw PrintError("attach to target " + targetId + ": no session");
  state_->begin(sessionId);
  connection_.Call("Page.enable", json::object(), sessionId, left(deadline));
  connection_.Call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, sessionId, left(deadline));
  connection_.Call("Network.enable", json::object(), sessionId, left(deadline));
  sessionId_ = sessionId;
}

void PagePrinter::disposeContext(const std::string& contextId) {
  try {
    connection_.Call("Target.disposeBrowserContext", {{"browserContextId", contextId}}, {},
                     std::chrono::seconds(5));
  } catch (const std::exception&) {
    // The context is gone with its browser.
  }
}

std::string PagePrinter::printInTarget(const std::string& sessionId, const std::string& url,
                                       const PrintSettings& settings, Clock::time_point deadline) {
  json headers = json::object();
  for (const auto& [name, value] : settings.requestHeaders) headers[name] = value;
  connection_.Call("Network.setExtraHTTPHeaders", {{"headers", headers}}, sessionId, left(deadline));
  json navigation = connection_.Call("Page.navigate", {{"url", url}}, sessionId, left(deadline));
  if (std::string error = text(navigation, "errorText"); !error.empty())
    throw PrintError("page load error " + error);
  const std::string loaderId = text(navigation, "loaderId");
  {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    std::string failure;
    auto loaded = [&] {
      return std::find(state.loads.begin(), state.loads.end(), loaderId) != state.loads.end();
    };
    bool settled = state.changed.wait_until(lock, deadline, [&] {
      failure = state.failureOf(loaderId);
      return loaded() || !failure.empty() || state.closed;
    });
    if (state.closed) throw ConnectionLost();
    if (!failure.empty()) throw PrintError(failure);
    if (!settled) {
      throw PrintError("the page did not load within " + std::to_string(settings.timeout.count()) + " ms");
    }
  }
  connection_.Call("Runtime.evaluate",
                   {{"expression", "document.fonts.ready.then(() => true)"},
                    {"awaitPromise", true},
                    {"returnByValue", true}},
                   sessionId, left(deadline));
  const bool footer = !settings.footerTemplate.empty();
  const bool header = !settings.headerTemplate.empty();
  json printed = connection_.Call("Page.printToPDF",
                                  {{"paperWidth", inches(settings.paperWidth)},
                                   {"paperHeight", inches(settings.paperHeight)},
                                   {"marginTop", inches(settings.marginTop)},
                                   {"marginBottom", inches(settings.marginBottom)},
                                   {"marginLeft", inches(settings.marginLeft)},
                                   {"marginRight", inches(settings.marginRight)},
                                   {"printBackground", true},
                                   {"displayHeaderFooter", footer || header},
                                   // An empty template would print the browser's own (date, title).
                                   {"headerTemplate", header ? settings.headerTemplate : "<span></span>"},
                                   {"footerTemplate", footer ? settings.footerTemplate : "<span></span>"},
                                   {"preferCSSPageSize", false},
                                   // A tagged PDF of a long table is several times the size (400 lines:
                                   // 1.2 MB against 0.1 MB) and slower to make; the text stays selectable.
                                   {"generateTaggedPDF", false}},
                                  sessionId, left(deadline));
  return DecodeBase64(text(printed, "data"));
}

std::string DecodeBase64(std::string_view base64) {
  if (base64.size() % 4 != 0) throw PrintError("not base64: its length is not a multiple of 4");
  try {
    return crypto::FromBase64(base64);
  } catch (const crypto::CryptoError&) {
    throw PrintError("not base64");
  }
}

}  // namespace quorvex::browser
