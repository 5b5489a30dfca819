// The DevTools protocol over a message channel: a reader thread matches answers to their commands and
// hands events to the handlers.
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/browser/devtools.h"
#include "platform/browser/process.h"

namespace quorvex::browser {

using nlohmann::json;

namespace {

// The slot in which one Call waits, shared with the answers map so that it outlives its removal
// there. It is read and written under Impl::mutex once registered.
struct Answer {
  bool done = false;
  json result;
  std::string error;
  bool failed = false;
};

// NUL-separated JSON texts over a byte channel.
class PipeChannel : public MessageChannel {
 public:
  explicit PipeChannel(std::unique_ptr<ByteChannel> pipe) : pipe_(std::move(pipe)) {}

  bool Send(const std::string& message) override {
    std::string framed = message;
    // The NUL can end a message because JSON text writes a zero character as an escape, never as a
    // raw byte.
    framed.push_back('\0');
    return pipe_->Write(framed);
  }

  std::optional<std::string> Receive() override {
    for (;;) {
      // A read may bring part of a message or several at once, so buffered text is used up before
      // reading again. With one whole message and half of the next in pending_, the first is
      // returned and the half stays for the next call.
      if (std::size_t end = pending_.find('\0'); end != std::string::npos) {
        std::string message = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return message;
      }
      std::string chunk = pipe_->Read();
      // An empty chunk is the end of the pipe; an unfinished message left in pending_ is not
      // delivered.
      if (chunk.empty()) return std::nullopt;
      pending_ += chunk;
    }
  }

  void Close() override { pipe_->Close(); }

 private:
  std::unique_ptr<ByteChannel> pipe_;
  // Has no lock, so Receive must stay with a single thread, here the connection's reader.
  std::string pending_;
};

}  // namespace

std::unique_ptr<MessageChannel> PipeMessages(std::unique_ptr<ByteChannel> pipe) {
  return std::make_unique<PipeChannel>(std::move(pipe));
}

// State shared by the connection object and its reader thread, each holding a reference. The
// sending lock covers only channel writes, so a slow write does not keep the reader from
// delivering answers; mutex guards the fields declared after it.
struct DevToolsConnection::Impl {
  std::unique_ptr<MessageChannel> channel;
  std::thread thread;
  std::mutex sending;

  mutable std::mutex mutex;
  std::condition_variable changed;
  long nextId = 1;
  std::map<long, std::shared_ptr<Answer>> answers;
  bool closed = false;
  std::vector<EventHandler> eventHandlers;
  std::vector<CloseHandler> closeHandlers;

  void read() {
    while (std::optional<std::string> message = channel->Receive()) dispatch(*message);
    lost();
  }

  void dispatch(const std::string& text) {
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
      std::lock_guard lock(mutex);
      auto found = answers.find(id->get<long>());
      // The Call has timed out and removed its slot, so a late answer is dropped.
      if (found == answers.end()) return;
      Answer& answer = *found->second;
      if (auto error = message.find("error"); error != message.end()) {
        answer.failed = true;
        answer.error = error->value("message", std::string("unknown DevTools error"));
        // Message "Invalid parameters" with data "url missing" becomes "Invalid parameters: url
        // missing".
        if (auto data = error->find("data"); data != error->end() && data->is_string()) {
          answer.error += ": " + data->get<std::string>();
        }
      } else {
        answer.result = message.value("result", json::object());
      }
      answer.done = true;
      answers.erase(found);
      // All waiters share one condition variable, so each is woken and tests its own condition.
      changed.notify_all();
      return;
    }
    if (auto method = message.find("method"); method != message.end() && method->is_string()) {
      DevToolsEvent event{method->get<std::string>(), message.value("params", json::object()),
                          message.value("sessionId", std::string())};
      std::vector<EventHandler> handlers;
      {
        std::lock_guard lock(mutex);
        // Handlers run on a copy without the lock, so one may call OnEvent; a handler added that
        // way gets its first event with the next message.
        handlers = eventHandlers;
      }
      for (const auto& handler : handlers) {
        try {
          handler(event);
        } catch (const std::exception&) {
          // A failing handler must not end the connection; the others still get the event.
        }
      }
    }
  }

  void lost() {
    std::vector<CloseHandler> handlers;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      closed = true;
      // Waiting Calls hold their own slots, find them not done and throw ConnectionLost.
      answers.clear();
      handlers.swap(closeHandlers);
      changed.notify_all();
    }
    for (const auto& handler : handlers) handler();
  }
};

DevToolsConnection::DevToolsConnection(std::unique_ptr<MessageChannel> channel)
    : impl_(std::make_shared<Impl>()) {
  if (!channel) throw DevToolsError("no DevTools channel");
  impl_->channel = std::move(channel);
  impl_->thread = std::thread([impl = impl_] { impl->read(); });
}

DevToolsConnection::~DevToolsConnection() {
  // Must come before the join: it ends the blocked Receive, without which the reader would not
  // finish.
  Close();
  if (impl_->thread.joinable()) {
    // A handler may destroy the connection on the reader thread, which cannot join itself.
    // Detached, it finishes on the reference to Impl that its lambda holds.
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
      impl_->thread.detach();
    } else {
      impl_->thread.join();
    }
  }
}

json DevToolsConnection::Call(std::string_view method, json params, std::string_view sessionId,
                              std::chrono::milliseconds timeout) {
  auto answer = std::make_shared<Answer>();
  json message;
  long id;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closed) throw ConnectionLost();
    id = impl_->nextId++;
    // Registered before sending, so that even an immediate answer finds its slot.
    impl_->answers[id] = answer;
    message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  }
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  {
    std::lock_guard lock(impl_->sending);
    // A failed send means the browser has gone: the reader thread sees the end and reports it.
    impl_->channel->Send(message.dump());
  }

  std::unique_lock lock(impl_->mutex);
  auto settled = [&] { return answer->done || impl_->closed; };
  // Needs its own branch: adding the largest milliseconds value to the current time would overflow
  // in wait_for.
  if (timeout == kNoLimit) {
    impl_->changed.wait(lock, settled);
  } else if (!impl_->changed.wait_for(lock, timeout, settled)) {
    impl_->answers.erase(id);
    throw DevToolsError("no answer to " + std::string(method) + " within " + std::to_string(timeout.count()) +
                        " ms");
  }
  // Tested before anything about the closing, so an answer that arrived just before the loss is
  // still returned.
  if (!answer->done) throw ConnectionLost();
  if (answer->failed) throw DevToolsError(answer->error);
  return std::move(answer->result);
}

void DevToolsConnection::OnEvent(EventHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->eventHandlers.push_back(std::move(handler));
}

// The check and the insertion share one lock, so a handler is either taken by lost() or run here,
// on the caller's thread and outside the lock.
void DevToolsConnection::OnClose(CloseHandler handler) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->closed) {
      impl_->closeHandlers.push_back(std::move(handler));
      return;
    }
  }
  handler();
}

void DevToolsConnection::WaitClosed() {
  std::unique_lock lock(impl_->mutex);
  // closed is set before the close handlers run, so this can return while they are still running.
  impl_->changed.wait(lock, [&] { return impl_->closed; });
}

bool DevToolsConnection::WaitClosedFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->closed; });
}

bool DevToolsConnection::Closed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closed;
}

// Only ends the channel; Closed() turns true later, once the reader thread has reached lost().
void DevToolsConnection::Close() { impl_->channel->Close(); }

}  // namespace quorvex::browser
