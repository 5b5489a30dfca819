#include "platform/http/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/memory/memory.h"
#include "utils/log.h"

namespace quorvex::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// After an exchange of at least this many bytes, its memory goes back to the operating system.
constexpr std::size_t kLargeExchange = 1 << 20;

// The Date header's text, made once a second per thread.
const std::string& httpDate() {
  thread_local std::time_t madeAt = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now == madeAt) return text;
  madeAt = now;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  text = buf;
  return text;
}

bool bodyless(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

}  // namespace

class Session;

struct Server::Impl {
  ServerOptions options;
  Router router;
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor;
  unsigned short port = 0;
  std::string host;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::shared_ptr<Session>> sessions;
  std::size_t admitted = 0;  // the owner's sessions; the refused ones only answer 503
  // The strangers' sessions (with showsSecret set), oldest first; each knows its place here.
  std::list<std::shared_ptr<Session>> strangers;
  std::optional<asio::steady_timer> acceptPause;
  std::chrono::milliseconds acceptBackoff{0};
  bool stopping = false;
  bool serving = false;
  bool served = false;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  Server* owner = nullptr;

  void accept();
  void remove(const std::shared_ptr<Session>& s);
  // Moves a stranger's session to the owner's; false when the owner has maxConnections already.
  bool promote(const std::shared_ptr<Session>& s);
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // A refused session answers 503 at once and closes: the server has its fill of connections.
  Session(tcp::socket socket, Server::Impl& server, bool refused)
      : stream_(std::move(socket)), server_(server), refused_(refused) {}

  bool Refused() const { return refused_; }
  // The session's place among the strangers' (guarded by the server's mutex); unset for the owner's.
  std::optional<std::list<std::shared_ptr<Session>>::iterator> strangerPlace;
  bool owner = false;  // counted in admitted (guarded by the server's mutex)

  void Start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (self->refused_) return self->fail(503, "Service Unavailable");
      self->read();
    });
  }

  // Closes the connection now when it waits for or reads a request; otherwise after the answer in hand.
  void Stop() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->stopRequested_ = true;
      if (!self->busy_) self->close();
    });
  }

  // Closes the connection now, whatever it is doing.
  void Abort() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

 private:
  void read() {
    if (stopRequested_) return close();
    busy_ = false;
    parser_.emplace();
    parser_->body_limit(server_.options.bodyLimit);
    parser_->header_limit(static_cast<std::uint32_t>(server_.options.headerLimit));
    if (!kept_ || buffer_.size() > 0) return readHeader();
    // A kept-alive connection may wait idle for its next request; once that begins, its head must
    // come within the head's time.
    stream_.expires_after(server_.options.idleTimeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec) return self->onError(ec);
                              self->readHeader();
                            });
  }

  void readHeader() {
    stream_.expires_after(stranger_
                              ? std::min(server_.options.headTimeout, server_.options.strangerHeadTimeout)
                              : server_.options.headTimeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return onError(ec);
    auto& msg = parser_->get();
    if (stranger_) {
      Request head;
      for (const auto& field : msg) head.headers.Add(field.name_string(), field.value());
      head.localPort = server_.port;
      if (server_.options.showsSecret(head)) {
        if (!server_.promote(shared_from_this())) return fail(503, "Service Unavailable");
        stranger_ = false;
      } else {
        // Answered once, then closed; a small body at most.
        parser_->body_limit(server_.options.strangerBodyLimit);
        if (auto length = parser_->content_length(); length && *length > server_.options.strangerBodyLimit) {
          return fail(413, "Request Entity Too Large");
        }
      }
    }
    if (auto length = parser_->content_length(); length && *length > server_.options.bodyLimit) {
      return fail(413, "Request Entity Too Large");
    }
    if (beast::iequals(msg[bhttp::field::expect], "100-continue")) {
      continue_.emplace(bhttp::status::continue_, msg.version());
      stream_.expires_after(server_.options.bodyTimeout);
      bhttp::async_write(stream_, *continue_,
                         [self = shared_from_this()](beast::error_code ec2, std::size_t) {
                           if (ec2) return self->close();
                           self->readBody();
                         });
      return;
    }
    readBody();
  }

  // The body in pieces, each within the body's time: a slow body is fine, a stalled one is not.
  void readBody() {
    if (parser_->is_done()) return onRead({});
    stream_.expires_after(server_.options.bodyTimeout);
    bhttp::async_read_some(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->onError(ec);
                             self->readBody();
                           });
  }

  void onError(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::bad_descriptor ||
        ec == beast::error::timeout) {
      return close();
    }
    if (ec == bhttp::error::body_limit) return fail(413, "Request Entity Too Large");
    if (ec == bhttp::error::header_limit) return fail(431, "Request Header Fields Too Large");
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category()) {
      return fail(400, "Bad Request");
    }
    close();
  }

  void onRead(beast::error_code ec) {
    if (ec) return onError(ec);
    busy_ = true;
    auto& msg = parser_->get();
    request_ = Request{};
    request_.method = std::string(msg.method_string());
    request_.target = std::string(msg.target());
    auto q = request_.target.find('?');
    request_.path = request_.target.substr(0, q);
    if (q != std::string::npos) request_.query = request_.target.substr(q + 1);
    for (const auto& field : msg) request_.headers.Add(field.name_string(), field.value());
    request_.body = std::move(msg.body());
    request_.localPort = server_.port;
    keepAlive_ = msg.keep_alive() && !stranger_;
    version_ = msg.version();
    response_ = Response{};
    server_.owner->Handle(request_, response_);
    write();
  }

  void fail(int status, const std::string& message) {
    busy_ = true;
    request_ = Request{};
    if (parser_) {
      auto& msg = parser_->get();
      request_.method = std::string(msg.method_string());
      request_.target = std::string(msg.target());
      version_ = msg.version() ? msg.version() : 11;
    }
    response_ = Response{};
    server_.owner->HandleFailure(request_, response_, status, message);
    keepAlive_ = false;
    failed_ = true;
    write();
  }

  // The answer's head is written as text into a buffer the connection keeps, and sent with a view of
  // the body in one write: no header map is built per answer. The head reads as Beast's serializer
  // would write it: the handler's fields in their order, then Server, Date, the default Content-Type,
  // Content-Length and Connection.
  void write() {
    const int status = response_.status ? response_.status : 200;
    const bool head = request_.method == "HEAD";
    const bool noBody = bodyless(status);
    const unsigned version = version_ ? version_ : 11;
    head_.clear();
    head_ += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head_ += std::to_string(status);
    head_ += ' ';
    head_ += bhttp::obsolete_reason(static_cast<bhttp::status>(status));
    head_ += "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : response_.headers.All()) {
      if (beast::iequals(name, "Server") || beast::iequals(name, "Date") ||
          beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection"))
        continue;
      if (beast::iequals(name, "Content-Type")) {
        if (noBody) continue;
        hasType = true;
      }
      appendField(name, value);
    }
    appendField("Server", server_.options.serverHeader);
    appendField("Date", httpDate());
    if (!noBody) {
      if (!hasType) appendField("Content-Type", "text/plain; charset=utf-8");
      appendField("Content-Length", std::to_string(response_.body.Size()));
    }
    if (version == 10 && keepAlive_) appendField("Connection", "keep-alive");
    if (version != 10 && !keepAlive_) appendField("Connection", "close");
    head_ += "\r\n";
    stream_.expires_after(server_.options.bodyTimeout);
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); };
    const std::string_view body = head || noBody ? std::string_view() : response_.body.View();
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_),
                                                    asio::buffer(body.data(), body.size())};
    asio::async_write(stream_, buffers, std::move(done));
  }

  void appendField(std::string_view name, std::string_view value) {
    head_ += name;
    head_ += ": ";
    head_ += value;
    head_ += "\r\n";
  }

  void onWrite(beast::error_code ec) {
    if (response_.body.Size() + request_.body.size() >= kLargeExchange) {
      response_ = Response{};
      request_ = Request{};
      memory::ReleaseFreeMemory();
    }
    if (ec) return close();
    if (failed_) return drainAndClose();
    if (!keepAlive_) return close();
    kept_ = true;
    read();
  }

  // After refusing a request whose body was not read, the client may still be sending it: closing at
  // once would reset the connection and lose the answer. Stop sending, discard what arrives for a
  // moment, then close.
  void drainAndClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(2));
    drain_.resize(65536);
    drainRead();
  }

  void drainRead() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drainRead();
                            });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    server_.remove(shared_from_this());
  }

  beast::tcp_stream stream_;
  Server::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::response<bhttp::empty_body>> continue_;
  std::string head_;  // the head of the answer being written
  Request request_;
  Response response_;
  unsigned version_ = 11;
  bool keepAlive_ = true;
  bool busy_ = false;
  bool stopRequested_ = false;
  bool closed_ = false;
  bool failed_ = false;
  bool kept_ = false;  // a request has been answered on this connection
  bool refused_ = false;
  // Has not shown the secret yet (always false when the server has no showsSecret).
  bool stranger_ = static_cast<bool>(server_.options.showsSecret);
  std::vector<char> drain_;
};

void Server::Impl::accept() {
  acceptor->async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      // Out of descriptors (or another failure that repeats at once): wait before the next attempt,
      // longer each time, instead of spinning on the same error.
      acceptBackoff = std::min(std::chrono::milliseconds(1000),
                               std::max(std::chrono::milliseconds(10), 2 * acceptBackoff));
      acceptPause->expires_after(acceptBackoff);
      acceptPause->async_wait([this](beast::error_code waitError) {
        if (!waitError && acceptor->is_open()) accept();
      });
      return;
    }
    acceptBackoff = std::chrono::milliseconds(0);
    socket.set_option(tcp::no_delay(true), ec);
    std::shared_ptr<Session> session;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;  // the socket closes with the session
      if (options.showsSecret) {
        // Everyone is a stranger until a request shows the secret: the oldest stranger makes room.
        if (strangers.size() >= options.maxStrangers && !strangers.empty()) {
          std::shared_ptr<Session> oldest = strangers.front();
          strangers.pop_front();
          oldest->strangerPlace.reset();
          oldest->Abort();
        }
        session = std::make_shared<Session>(std::move(socket), *this, false);
        session->strangerPlace = strangers.insert(strangers.end(), session);
      } else {
        bool refused = admitted >= options.maxConnections;
        session = std::make_shared<Session>(std::move(socket), *this, refused);
        if (!refused) {
          ++admitted;
          session->owner = true;
        }
      }
      sessions.insert(session);
    }
    session->Start();
    accept();
  });
}

void Server::Impl::remove(const std::shared_ptr<Session>& s) {
  std::lock_guard lock(mutex);
  if (sessions.erase(s)) {
    if (s->owner) --admitted;
    if (s->strangerPlace) strangers.erase(*s->strangerPlace);
    s->owner = false;
    s->strangerPlace.reset();
  }
  changed.notify_all();
}

bool Server::Impl::promote(const std::shared_ptr<Session>& s) {
  std::lock_guard lock(mutex);
  if (s->strangerPlace) {
    strangers.erase(*s->strangerPlace);
    s->strangerPlace.reset();
  }
  if (admitted >= options.maxConnections) return false;
  ++admitted;
  s->owner = true;
  return true;
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  // Large answers are built and freed on many threads: their memory goes back to the system.
  memory::KeepLittleFreeMemory();
  impl_->options = std::move(options);
  impl_->owner = this;
}

Server::~Server() { Shutdown(); }

Router& Server::Routes() { return impl_->router; }
const ServerOptions& Server::Options() const { return impl_->options; }

unsigned short Server::Bind(const std::string& host, unsigned short port) {
  auto address = asio::ip::make_address_v4(host == "localhost" ? "127.0.0.1" : host);
  tcp::endpoint endpoint(address, port);
  tcp::acceptor acceptor(impl_->io);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  impl_->port = acceptor.local_endpoint().port();
  impl_->host = address.to_string();
  impl_->acceptor.emplace(std::move(acceptor));
  impl_->acceptPause.emplace(impl_->io);
  return impl_->port;
}

void Server::Serve() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping || !impl_->acceptor) return;
    impl_->serving = true;
  }
  if (!impl_->options.appName.empty())
    Printf("{} server listening on http://{}:{}\n", impl_->options.appName, impl_->host, impl_->port);
  impl_->accept();
  std::vector<std::thread> threads;
  unsigned count = impl_->options.threads;
  if (count == 0) count = std::max(4u, 2 * std::thread::hardware_concurrency());
  for (unsigned i = 1; i < count; ++i) threads.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& t : threads) t.join();
  std::lock_guard lock(impl_->mutex);
  impl_->serving = false;
  impl_->served = true;
  impl_->changed.notify_all();
}

void Server::Listen(const std::string& host, unsigned short port) {
  Bind(host, port);
  Serve();
}

void Server::Shutdown() {
  std::unique_lock lock(impl_->mutex);
  if (impl_->stopping) {
    impl_->changed.wait(lock, [&] { return !impl_->serving; });
    return;
  }
  impl_->stopping = true;
  if (impl_->acceptor) {
    asio::post(impl_->io, [this] {
      beast::error_code ignored;
      impl_->acceptor->close(ignored);
      impl_->acceptPause->cancel();
    });
  }
  for (const auto& s : impl_->sessions) s->Stop();
  // A client that neither reads its answer nor goes away must not hold the end.
  if (!impl_->changed.wait_for(lock, impl_->options.shutdownGrace, [&] { return impl_->sessions.empty(); })) {
    for (const auto& s : impl_->sessions) s->Abort();
  }
  impl_->changed.wait(lock, [&] { return impl_->sessions.empty(); });
  if (impl_->serving) {
    lock.unlock();
    impl_->io.stop();
    lock.lock();
    impl_->changed.wait(lock, [&] { return !impl_->serving; });
  }
}

void Server::Handle(Request& request, Response& response) {
  Context ctx(request, response);
  try {
    impl_->router.Dispatch(ctx);
  } catch (...) {
    impl_->options.errorHandler(ctx, std::current_exception());
  }
  if (request.method == "HEAD") {
    // The length of the body a GET would have had; the body itself is not sent.
  }
}

void Server::HandleFailure(Request& request, Response& response, int status, const std::string& message) {
  Context ctx(request, response);
  impl_->options.errorHandler(ctx, std::make_exception_ptr(HttpError(status, message)));
}

}  // namespace quorvex::http
