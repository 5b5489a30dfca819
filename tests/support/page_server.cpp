/*
 * Serves fixed pages over loopback HTTP from background threads. One thread runs the accept loop
 * in serve and hands each connection to a thread running answer, which reads one request, notes
 * its path and sends the page or a 404. The mutex guards the open socket list and the requested
 * paths, which these threads share. Destruction sets the stop flag, wakes the accept loop and
 * joins it, and the loop joins the connection threads before it ends.
 */
#include "support/page_server.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <istream>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex::test_support {

namespace asio = boost::asio;
using asio::ip::tcp;

struct PageServer::Impl {
  std::map<std::string, std::string> pages;
  asio::io_context io;
  // Port 0 lets the system pick a free port; the port member reads the choice, so it must stay
  // declared after the acceptor.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  unsigned short port = acceptor.local_endpoint().port();
  std::atomic<bool> stopping{false};
  std::thread thread;
  std::vector<std::thread> connections;
  std::mutex mutex;
  std::vector<int> openSockets;
  std::vector<std::string> requested;

  // The browser opens spare connections that may never carry a request: each connection gets a thread
  // of its own, and the server's end shuts the open ones down to wake their threads.
  void serve() {
    while (!stopping) {
      boost::system::error_code error;
      auto socket = std::make_shared<tcp::socket>(io);
      acceptor.accept(*socket, error);
      if (error || stopping) break;
      {
        std::lock_guard lock(mutex);
        openSockets.push_back(socket->native_handle());
      }
      connections.emplace_back([this, socket] {
        answer(*socket);
        std::lock_guard lock(mutex);
        // Dropped from the list while the socket is still open, so serve cannot shut down a
        // descriptor number reused by something else.
        std::erase(openSockets, socket->native_handle());
      });
    }
    {
      std::lock_guard lock(mutex);
      for (int fd : openSockets) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the mutex, which each connection thread still needs to take itself off the
    // list.
    for (auto& connection : connections) connection.join();
  }

  void answer(tcp::socket& socket) {
    boost::system::error_code error;
    asio::streambuf request;
    asio::read_until(socket, request, "\r\n\r\n", error);
    if (error) return;
    std::istream lines(&request);
    std::string method, path;
    lines >> method >> path;
    {
      std::lock_guard lock(mutex);
      // Noted before the answer goes out, so a client that has its answer finds the path in
      // Requested(); a 404 path counts too.
      requested.push_back(path);
    }
    auto page = pages.find(path);
    std::string status = page != pages.end() ? "200 OK" : "404 Not Found";
    std::string body = page != pages.end() ? page->second : "not found";
    std::string response =
        "HTTP/1.1 " + status +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    asio::write(socket, asio::buffer(response), error);
    socket.shutdown(tcp::socket::shutdown_both, error);
  }
};

PageServer::PageServer(Pages pages) : impl_(std::make_unique<Impl>()) {
  // Set before the thread starts, because answer reads the map without the lock.
  impl_->pages = std::move(pages);
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

PageServer::~PageServer() {
  // Wake the blocking accept with one last connection, which the loop drops before it ends.
  impl_->stopping = true;
  boost::system::error_code error;
  asio::io_context io;
  tcp::socket poke(io);
  poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), impl_->port), error);
  poke.close(error);
  impl_->thread.join();
}

std::vector<std::string> PageServer::Requested() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requested;
}

std::string PageServer::Url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace quorvex::test_support
