// The outgoing client's address rule (https anywhere, plain http only to this computer), and TLS that
// is verified: a server whose certificate no trusted authority signed gets no request.
#include "platform/http/client.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/test_server.h"

namespace quorvex::http {
namespace {

TEST(HttpClient, PlainHttpOnlyToLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api-test.ksef.mf.gov.pl/v2", true},
      {"http://127.0.0.1:8080/v2", true},
      {"http://localhost/v2", true},
      {"http://[::1]:9000/v2", true},
      {"http://api.ksef.mf.gov.pl/v2", false},
      {"http://127.0.0.1.evil.example/v2", false},
      {"http://user@127.0.0.1:80/v2", false},
      {"http://localhost.example/v2", false},
      {"ftp://127.0.0.1/", false},
      {"https://", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(IsSecureOrLoopback(url), ok) << url;
  EXPECT_THROW(SendSecure({"GET", "http://example.com/", {}, "", std::chrono::milliseconds(100)}),
               InsecureUrl);
}

TEST(HttpClient, RefusesAServerWithAnUntrustedCertificate) {
  testing::TempDir dir;
  const std::string d = dir.Path().string();
  // With -x509 the new key signs its own certificate, so no authority vouches for it. The CN
  // equals the address dialled below, and -nodes leaves the key unencrypted so that s_server
  // starts without asking for a passphrase.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/s.key -out " + d +
                         "/s.crt -days 1 -subj /CN=127.0.0.1 2>/dev/null")
                            .c_str()),
            0);
  // Port 0 lets the system pick a free port. The trailing & makes the shell return at once, so a
  // zero status does not yet mean that the server listens.
  ASSERT_EQ(std::system(("openssl s_server -accept 127.0.0.1:0 -cert " + d + "/s.crt -key " + d +
                         "/s.key -www > " + d + "/out 2>&1 & echo $! > " + d + "/pid")
                            .c_str()),
            0);
  // The match keeps iterators into out, so out must stay unchanged after the search succeeds.
  std::smatch port;
  std::string out;
  // Polls the server's output for its ACCEPT line, up to 100 times 50 ms apart, about 5 s.
  for (int i = 0; i < 100; ++i) {
    std::ostringstream text;
    text << std::ifstream(d + "/out").rdbuf();
    out = text.str();
    if (std::regex_search(out, port, std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)"))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int pid = 0;
  std::ifstream(d + "/pid") >> pid;
  ASSERT_FALSE(port.empty()) << out;
  EXPECT_THROW(
      SendSecure({"GET", "https://127.0.0.1:" + port[1].str() + "/", {}, "", std::chrono::seconds(5)}),
      ClientError);
  // A pid that could not be read stays 0, and kill with 0 would signal the test's own process
  // group.
  if (pid > 0) ::kill(pid, SIGTERM);
}

}  // namespace
}  // namespace quorvex::http
