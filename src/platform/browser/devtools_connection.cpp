// The DevTools WebSocket on Boost.Beast, kept in its own file: Beast is slow to compile.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "platform/browser/devtools.h"

namespace quorvex::browser {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using nlohmann::json;

namespace {

struct Answer {
  bool done = false;
  json result;
  std::string error;
  bool failed = false;
};

}  // namespace

struct DevToolsConnection::Impl : std::enable_shared_from_this<Impl> {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable changed;
  long nextId = 1;
  std::map<long, std::shared_ptr<Answer>> answers;
  bool closed = false;
  std::vector<EventHandler> eventHandlers;
  std::vector<CloseHandler> closeHandlers;

  void connect(const std::string& address) {
    static const std::regex pattern(R"(^ws://([^/:]+):(\d+)(/.*)?$)");
    std::smatch parts;
    if (!std::regex_match(address, parts, pattern)) throw DevToolsError("invalid DevTools address: " + address);
    std::string host = parts[1], port = parts[2], target = parts[3].matched ? parts[3].str() : "/";
    try {
      tcp::resolver resolver(io);
      beast::get_lowest_layer(ws).connect(resolver.resolve(host, port));
      ws.read_message_max(256 * 1024 * 1024);
      ws.set_option(websocket::stream_base::decorator(
          [](websocket::request_type& request) { request.set(beast::http::field::user_agent, "Quorvex"); }));
      ws.handshake(host + ":" + port, target);
    } catch (const boost::system::system_error& e) {
      throw DevToolsError("connect to " + address + ": " + e.code().message());
    }
  }

  void start() {
    read();
    thread = std::thread([self = shared_from_this()] { self->io.run(); });
  }

  void read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->lost();
      std::string text = beast::buffers_to_string(self->buffer.data());
      self->buffer.consume(self->buffer.size());
      self->dispatch(text);
      self->read();
    });
  }

  void dispatch(const std::string& text) {
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
      std::lock_guard lock(mutex);
      auto found = answers.find(id->get<long>());
      if (found == answers.end()) return;
      Answer& answer = *found->second;
      if (auto error = message.find("error"); error != message.end()) {
        answer.failed = true;
        answer.error = error->value("message", std::string("unknown DevTools error"));
        if (auto data = error->find("data"); data != error->end() && data->is_string()) {
          answer.error += ": " + data->get<std::string>();
        }
      } else {
        answer.result = message.value("result", json::object());
      }
      answer.done = true;
      answers.erase(found);
      changed.notify_all();
      return;
    }
    if (auto method = message.find("method"); method != message.end() && method->is_string()) {
      DevToolsEvent event{method->get<std::string>(), message.value("params", json::object()),
                          message.value("sessionId", std::string())};
      std::vector<EventHandler> handlers;
      {
        std::lock_guard lock(mutex);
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
      answers.clear();
      handlers.swap(closeHandlers);
      changed.notify_all();
    }
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    for (const auto& handler : handlers) handler();
  }

  void send(std::string text) {
    asio::post(io, [self = shared_from_this(), text = std::move(text)]() mutable {
      self->outbox.push_back(std::move(text));
      if (self->outbox.size() == 1) self->write();
    });
  }

  void write() {
    ws.async_write(asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->lost();
      self->outbox.pop_front();
      if (!self->outbox.empty()) self->write();
    });
  }
};

DevToolsConnection::DevToolsConnection(const std::string& address) : impl_(std::make_shared<Impl>()) {
  impl_->connect(address);
  impl_->start();
}

DevToolsConnection::~DevToolsConnection() {
  Close();
  if (impl_->thread.joinable()) {
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
      impl_->thread.detach();
    } else {
      impl_->thread.join();
    }
  }
}

json DevToolsConnection::Call(std::string_view method, json params, std::string_view sessionId) {
  auto answer = std::make_shared<Answer>();
  json message;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closed) throw ConnectionLost();
    long id = impl_->nextId++;
    impl_->answers[id] = answer;
    message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  }
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  impl_->send(message.dump());

  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return answer->done || impl_->closed; });
  if (!answer->done) throw ConnectionLost();
  if (answer->failed) throw DevToolsError(answer->error);
  return std::move(answer->result);
}

void DevToolsConnection::OnEvent(EventHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->eventHandlers.push_back(std::move(handler));
}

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

void DevToolsConnection::Close() {
  asio::post(impl_->io, [impl = impl_] { impl->lost(); });
}

}  // namespace quorvex::browser
