#pragma once
// The local HTTP/1.1 server: keep-alive connections on loopback, requests served concurrently on a small
// pool of threads, every request run through the Router, every failure answered by the error handler.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/http/context.h"
#include "platform/http/router.h"

namespace quorvex::http {

// Turns a failure (an HttpError or any other exception) into the answer on ctx.Res().
using ErrorHandler = std::function<void(Context&, std::exception_ptr)>;

struct ServerOptions {
  std::string serverHeader;         // sent as "Server" with every answer
  std::string appName;              // shown in the start-up banner
  std::size_t bodyLimit = 4194304;  // larger request bodies are answered 413
  std::size_t headerLimit = 8192;   // larger request heads are answered 431
  // Requests served at once; 0: twice the processor's cores, at least 4. Threads beyond the cores only
  // cost switches between them, but a handler may wait (a PDF printed, a locked database file, a KSeF
  // call), and the others go on meanwhile; 8 keeps the program's measured behaviour on small machines.
  unsigned threads = 8;
  ErrorHandler errorHandler;  // required
  // A slow or silent client must not hold a connection, nor the process at its end.
  std::chrono::milliseconds headTimeout{10000};  // a request head must arrive within this
  std::chrono::milliseconds bodyTimeout{30000};  // a body, or an answer being sent, may stall this long
  std::chrono::milliseconds idleTimeout{60000};  // a kept-alive connection without a request closes then
  std::size_t maxConnections = 256;              // a connection beyond these is answered 503 and closed
  // Whether a request shows this run's secret (see session_secret.h); unset: every connection is the
  // owner's. Set, every connection starts as a stranger's and becomes the owner's once a request head
  // shows the secret; only the owner's connections count against maxConnections, so strangers never
  // take the owner's slots. A stranger's connection is answered and closed (no keep-alive), must send
  // its head within strangerHeadTimeout and a body of at most strangerBodyLimit, and is one of at most
  // maxStrangers: beyond them, the oldest stranger's connection is closed to take the new one in.
  std::function<bool(const Request&)> showsSecret;
  std::chrono::milliseconds strangerHeadTimeout{2000};
  std::size_t strangerBodyLimit = 65536;
  std::size_t maxStrangers = 64;
  std::chrono::milliseconds shutdownGrace{500};  // Shutdown closes connections still busy after this
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Router& Routes();
  const ServerOptions& Options() const;

  // Binds host:port (port 0 picks a free one) and returns the port; throws std::system_error on failure.
  unsigned short Bind(const std::string& host, unsigned short port);
  // Serves on the bound socket until Shutdown(); returns when every thread has stopped.
  void Serve();
  // Bind + Serve: blocks until Shutdown(); throws std::system_error when it cannot bind or listen.
  void Listen(const std::string& host, unsigned short port);
  // Stops accepting, closes the connections waiting for or reading a request at once, lets the others
  // finish the answer in hand for at most shutdownGrace, closes them, and waits until Serve() has
  // returned. Safe to call from any thread, also before Serve() runs; idempotent.
  void Shutdown();

  // Runs one request through the routes and the error handler (the connection code calls it).
  void Handle(Request& request, Response& response);
  // Answers a request the server could not read (status and message of the HTTP error).
  void HandleFailure(Request& request, Response& response, int status, const std::string& message);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::http
