#pragma once
// The desktop window: the HTTP server on a free loopback port and a Chromium window in application mode
// showing it, driven over the browser's debugging pipe. The window's life bounds the program's.

#include <functional>
#include <string>

namespace quorvex::http {
class Server;
}

namespace quorvex::program {

// The maker's web address, named in the farewell line.
inline constexpr const char* kMakerAddress = "https://quorvex.pl";

// What the window needs of the HTTP server.
struct DesktopServer {
  // Serves on host:port until shutdown is called; throws when it cannot listen.
  std::function<void(const std::string& host, unsigned short port)> listen;
  // Stops accepting, waits until the open connections are idle and closes them.
  std::function<void()> shutdown;
  // The run's secret, which the window's cookie carries to the server.
  std::string secret;
};

// The built-in page the window opens on: open to all, it shows nothing, and lets the program set the
// window's cookie and size before the first page of the program loads.
inline constexpr const char* kStartPage = "/assets/start.html";

// Starts the server on 127.0.0.1 at a free port on a thread of its own and writes the session file;
// opens the browser window on kStartPage, sets the secret's cookie (HttpOnly, SameSite=Strict) in it,
// fits the window to the screen, loads the program's start page and waits for its heading, then blocks
// until the window has been closed; then shuts the server down, waits for the browser to end, deletes
// its temporary profile and the session file. From the start the server prints PDF files with a
// headless browser of its own (started on first need, ended after the server). Failures of the window's start
// end the process with exit status 0, a server that cannot listen with exit status 1, no free port with exit
// status 2.
void Start(const DesktopServer& server);

// Start over the program's HTTP server and the run's secret.
void Start(http::Server& server, const std::string& secret);

}  // namespace quorvex::program
