// Boost.Beast is slow to compile: kept in its own file.
#include "support/devtools_socket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace quorvex::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// The socket runs on a thread of its own; Receive takes from the queue that its reads fill.
class SocketChannel : public browser::MessageChannel {
 public:
  // Call once, before Send or Receive. Connecting and the handshake block the calling thread, and
  // ws_ needs no lock because the io thread does not exist yet.
  void Connect(const std::string& address) {
    static const std::regex pattern(R"(^ws://([^/:]+):(\d+)(/.*)?$)");
    std::smatch parts;
    if (!std::regex_match(address, parts, pattern))
      throw browser::DevToolsError("invalid DevTools address: " + address);
    std::string host = parts[1], port = parts[2], target = parts[3].matched ? parts[3].str() : "/";
    try {
      tcp::resolver resolver(io_);
      beast::get_lowest_layer(ws_).connect(resolver.resolve(host, port));
      // A message above 256 MiB makes the read fail, which ends the channel.
      ws_.read_message_max(256 * 1024 * 1024);
      ws_.handshake(host + ":" + port, target);
    } catch (const boost::system::system_error& e) {
      throw browser::DevToolsError("connect to " + address + ": " + e.code().message());
    }
    // The first read must be pending before the thread starts: io_.run() returns as soon as it has
    // no work.
    read();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~SocketChannel() override {
    // end() closes the socket on the io thread, the pending read then completes with an error and
    // starts no other, so run() returns and the join can finish. After a failed Connect there is
    // no thread to join.
    Close();
    if (thread_.joinable()) thread_.join();
  }

  bool Send(const std::string& message) override {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
    }
    // Posting keeps outbox_ and ws_ on the io thread, so neither needs the mutex. The true
    // returned below means queued, not delivered.
    asio::post(io_, [this, message] {
      outbox_.push_back(message);
      // Beast allows one async_write at a time. A size of 1 means none is running; otherwise the
      // running write's handler picks this message up.
      if (outbox_.size() == 1) write();
    });
    return true;
  }

  std::optional<std::string> Receive() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !inbox_.empty() || ended_; });
    // Messages that arrived before the end are still handed out; nullopt comes only once the
    // channel has ended and the queue is empty.
    if (inbox_.empty()) return std::nullopt;
    std::string message = std::move(inbox_.front());
    inbox_.pop_front();
    return message;
  }

  void Close() override {
    asio::post(io_, [this] { end(); });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
      if (error) return end();
      {
        std::lock_guard lock(mutex_);
        inbox_.push_back(beast::buffers_to_string(buffer_.data()));
        changed_.notify_all();
      }
      // Without this the next message would be appended to the one just queued.
      buffer_.consume(buffer_.size());
      read();
    });
  }

  void write() {
    ws_.async_write(asio::buffer(outbox_.front()), [this](beast::error_code error, std::size_t) {
      if (error) return end();
      // The front string is removed only now because the write reads straight from its memory; a
      // push_back on a deque does not move it meanwhile.
      outbox_.pop_front();
      if (!outbox_.empty()) write();
    });
  }

  void end() {
    {
      std::lock_guard lock(mutex_);
      // A failed read, a failed write and Close can each lead here; only the first has an effect.
      if (ended_) return;
      ended_ = true;
      changed_.notify_all();
    }
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> inbox_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<browser::MessageChannel> DevToolsSocket(const std::string& address) {
  auto channel = std::make_unique<SocketChannel>();
  channel->Connect(address);
  return channel;
}

std::string DevToolsAddressOf(const std::string& profileFolder) {
  std::ifstream file(profileFolder + "/DevToolsActivePort");
  std::string port, path;
  // The port is on the first line and the path on the second; a file that is only partly written
  // counts as no address yet.
  if (!std::getline(file, port) || !std::getline(file, path) || port.empty() || path.empty()) return "";
  return "ws://127.0.0.1:" + port + path;
}

}  // namespace quorvex::testing
