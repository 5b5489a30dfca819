#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace quorvex::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

std::string HttpResult::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (beast::iequals(k, name)) return v;
  return {};
}

bool HttpResult::HasHeader(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (beast::iequals(k, name)) return true;
  return false;
}

namespace {

// Held for every access to secrets; SecretOf returns a copy, so nothing refers into the map after
// the lock is gone.
std::mutex secretsMutex;
std::map<unsigned short, std::string> secrets;

}  // namespace

void RememberSecret(unsigned short port, std::string secret) {
  std::lock_guard lock(secretsMutex);
  secrets[port] = std::move(secret);
}

void ForgetSecret(unsigned short port) {
  std::lock_guard lock(secretsMutex);
  secrets.erase(port);
}

std::string SecretOf(unsigned short port) {
  std::lock_guard lock(secretsMutex);
  auto found = secrets.find(port);
  return found == secrets.end() ? std::string() : found->second;
}

HttpResult Send(unsigned short port, const HttpRequest& request) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  bhttp::request<bhttp::string_body> req;
  req.method_string(request.method);
  req.target(request.target);
  req.version(11);
  bool hasHost = false;
  bool hasAuthorization = false;
  for (const auto& [k, v] : request.headers) {
    // insert keeps repeated headers as separate fields, where set would replace the earlier one.
    req.insert(k, v);
    if (beast::iequals(k, "Host")) hasHost = true;
    if (beast::iequals(k, "Authorization")) hasAuthorization = true;
  }
  if (!hasHost) req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  // An Authorization header given by the test wins over the remembered secret, and a port without
  // a secret gets no such header.
  if (request.withSecret && !hasAuthorization) {
    if (std::string secret = SecretOf(port); !secret.empty())
      req.set(bhttp::field::authorization, "Bearer " + secret);
  }
  req.body() = request.body;
  // Sets Content-Length. A POST with an empty body still states a length of 0, while a GET without
  // a body goes out with no length.
  if (!request.body.empty() || request.method == "POST") req.prepare_payload();
  beast::error_code writeError;
  // The error is kept out of the way instead of thrown, so the read below decides whether the
  // exchange worked.
  bhttp::write(stream, req, writeError);  // a refused body may be cut off; the answer still comes
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may state a Content-Length yet carry no body; without skip the parser would
  // wait for bytes that never come.
  if (request.method == "HEAD") parser.skip(true);
  bhttp::read(stream, buffer, parser);
  auto& res = parser.get();
  HttpResult out;
  out.status = static_cast<int>(res.result_int());
  for (const auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = res.body();
  beast::error_code ignored;
  // The server may have closed first, which is no failure once the answer has been read.
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return out;
}

HttpResult Get(unsigned short port, const std::string& target,
               std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest r;
  r.target = target;
  r.headers = std::move(headers);
  return Send(port, r);
}

HttpResult PostJSON(unsigned short port, const std::string& target, const std::string& json) {
  HttpRequest r;
  r.method = "POST";
  r.target = target;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = json;
  return Send(port, r);
}

std::string SendRaw(unsigned short port, const std::string& bytes, int quietMillis) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(socket, asio::buffer(bytes));
  std::string out;
  // Set after the blocking write has finished. From here read_some returns would_block when
  // nothing has arrived, which lets the loop check its deadline.
  socket.non_blocking(true);
  // The first bytes may take a while on a busy machine; after them, quietMillis of silence ends the read.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  char buf[8192];
  while (std::chrono::steady_clock::now() < deadline) {
    beast::error_code ec;
    std::size_t n = socket.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // End of stream or a reset ends the read, and what came before it is still returned.
    if (ec) break;
    out.append(buf, n);
    // Each chunk restarts the silence limit: with 500 ms, chunks at 0 and 400 ms end the read at
    // about 900 ms.
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMillis);
  }
  return out;
}

}  // namespace quorvex::testing

namespace quorvex::testing {

struct RawConnection::Impl {
  // Declared before socket so that it is destroyed after it; the socket needs its io_context until
  // then.
  asio::io_context io;
  tcp::socket socket{io};
};

RawConnection::RawConnection(unsigned short port) : impl_(std::make_unique<Impl>()) {
  impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  impl_->socket.non_blocking(true);
}

// Defined here because the unique_ptr can delete Impl only where its type is complete.
RawConnection::~RawConnection() = default;

bool RawConnection::Write(const std::string& bytes) {
  std::size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    beast::error_code ec;
    // Takes as much as the send buffer has room for. On would_block it adds 0, so the next round
    // resumes at the same byte.
    sent += impl_->socket.write_some(asio::buffer(bytes.data() + sent, bytes.size() - sent), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (ec) return false;
  }
  // Also false when 15 seconds pass with only part of the bytes accepted.
  return sent == bytes.size();
}

std::string RawConnection::ReadUntilClosed(std::chrono::milliseconds limit) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[8192];
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    beast::error_code ec;
    std::size_t n = impl_->socket.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (ec) {
      // Any error other than would_block counts as closed, and the flag stays set: later calls
      // return "" at once.
      closed_ = true;
      break;
    }
    out.append(buf, n);
  }
  return out;
}

}  // namespace quorvex::testing
