// The server against clients that are slow, silent, too many or stopped halfway: each is cut off in its
// time, the 257th connection is refused with 503, and the server's end waits for none of them; and
// connections that have not shown the run's secret cannot take the owner's. The timeouts are made small
// here; the program uses 10 s, 30 s and 60 s.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "platform/http/server.h"
#include "support/http_client.h"

namespace quorvex::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A bare server with small timeouts: "/" answers "ok", "/big" 32 MiB that a client may refuse to read.
class Limits : public ::testing::Test {
 protected:
  void start(http::ServerOptions options) {
    options.serverHeader = "Limits";
    options.errorHandler = [](http::Context& ctx, std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const http::HttpError& e) {
        ctx.Status(e.Status()).SendString(e.what());
      } catch (...) {
        ctx.Status(500).SendString("failed");
      }
    };
    server_ = std::make_unique<http::Server>(std::move(options));
    server_->Routes().Get("/", [](http::Context& ctx) { ctx.SendString("ok"); });
    server_->Routes().Post(
        "/", [](http::Context& ctx) { ctx.SendString("got " + std::to_string(ctx.Req().body.size())); });
    server_->Routes().Get("/big", [](http::Context& ctx) { ctx.SendString(std::string(32 << 20, 'x')); });
    port_ = server_->Bind("127.0.0.1", 0);
    serving_ = std::thread([this] { server_->Serve(); });
  }

  void TearDown() override {
    if (server_) server_->Shutdown();
    if (serving_.joinable()) serving_.join();
  }

  std::string head(const std::string& method = "GET", std::size_t length = 0) const {
    std::string text = method + " / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (method == "POST") text += "Content-Length: " + std::to_string(length) + "\r\n";
    return text + "\r\n";
  }

  static http::ServerOptions small() {
    http::ServerOptions options;
    options.headTimeout = 300ms;
    options.bodyTimeout = 300ms;
    options.idleTimeout = 600ms;
    return options;
  }

  std::unique_ptr<http::Server> server_;
  std::thread serving_;
  unsigned short port_ = 0;
};

TEST_F(Limits, ASlowOrMissingHeadIsCutOffInItsTime) {
  start(small());
  RawConnection silent(port_), slow(port_);
  ASSERT_TRUE(slow.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1"));
  EXPECT_EQ(silent.ReadUntilClosed(5s), "");
  EXPECT_TRUE(silent.Closed());
  EXPECT_EQ(slow.ReadUntilClosed(5s), "");
  EXPECT_TRUE(slow.Closed());
}

TEST_F(Limits, ABodyMayBeSlowButNotSilent) {
  start(small());
  // 40 bytes in pieces 100 ms apart: slower in all than the body's time, never silent as long.
  RawConnection slow(port_);
  ASSERT_TRUE(slow.Write(head("POST", 40)));
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(slow.Write(std::string(10, 'a')));
  }
  std::string answer = slow.ReadUntilClosed(1s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("got 40"), std::string::npos) << answer;

  RawConnection stalled(port_);
  ASSERT_TRUE(stalled.Write(head("POST", 40) + "half"));
  EXPECT_EQ(stalled.ReadUntilClosed(5s), "");
  EXPECT_TRUE(stalled.Closed());
}

TEST_F(Limits, AnIdleKeptAliveConnectionClosesAfterTheIdleTime) {
  start(small());
  RawConnection kept(port_);
  ASSERT_TRUE(kept.Write(head()));
  // Idle longer than the head's time: the idle time applies between requests.
  std::string first = kept.ReadUntilClosed(450ms);
  EXPECT_FALSE(kept.Closed()) << "closed before the idle time";
  EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
  ASSERT_TRUE(kept.Write(head()));
  std::string second = kept.ReadUntilClosed(450ms);
  EXPECT_EQ(second.rfind("HTTP/1.1 200", 0), 0u) << second;
  EXPECT_EQ(kept.ReadUntilClosed(5s), "");
  EXPECT_TRUE(kept.Closed());
}

TEST_F(Limits, The257thConnectionIsRefusedWith503AndServedOnceOneCloses) {
  start(http::ServerOptions{});
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 256; ++i) open.push_back(std::make_unique<RawConnection>(port_));
  // The last one answered proves that all 256 were taken in.
  ASSERT_TRUE(open.back()->Write(head()));
  EXPECT_EQ(open.back()->ReadUntilClosed(500ms).rfind("HTTP/1.1 200", 0), 0u);

  RawConnection extra(port_);
  extra.Write(head());
  std::string refused = extra.ReadUntilClosed(5s);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_TRUE(extra.Closed());

  open.front().reset();
  std::string answer;
  for (auto deadline = Clock::now() + 5s; Clock::now() < deadline;) {
    RawConnection again(port_);
    again.Write(head());
    answer = again.ReadUntilClosed(300ms);
    if (answer.rfind("HTTP/1.1 200", 0) == 0) break;
  }
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

TEST_F(Limits, ShutdownWaitsForNoHalfSentBodyNorAClientThatDoesNotRead) {
  http::ServerOptions options;  // the program's own timeouts: far longer than the shutdown may take
  options.shutdownGrace = 300ms;
  start(options);
  RawConnection halfSent(port_), notReading(port_), idle(port_);
  ASSERT_TRUE(halfSent.Write(head("POST", 100000) + "{\"name\": \""));
  ASSERT_TRUE(notReading.Write("GET /big HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"));
  std::this_thread::sleep_for(300ms);  // the answer fills the socket's buffers and waits

  auto asked = Clock::now();
  server_->Shutdown();
  serving_.join();
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_EQ(halfSent.ReadUntilClosed(1s), "");
  EXPECT_TRUE(halfSent.Closed());
  EXPECT_EQ(idle.ReadUntilClosed(1s), "");
  EXPECT_TRUE(idle.Closed());
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(Limits, OutOfDescriptorsTheServerWaitsInsteadOfSpinning) {
  start(http::ServerOptions{});
  // Few descriptors left: the clients take them until the server cannot accept the last connection.
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  long used = 0;
  for (long fd = 0; fd < static_cast<long>(old.rlim_cur); ++fd)
    used += fcntl(static_cast<int>(fd), F_GETFD) != -1;
  rlimit few = old;
  few.rlim_cur = static_cast<rlim_t>(used + 12);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  std::vector<int> clients;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (;;) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    clients.push_back(fd);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    std::this_thread::sleep_for(20ms);  // the server takes its descriptor for it meanwhile
  }
  std::this_thread::sleep_for(200ms);
  double before = cpuSeconds();
  std::this_thread::sleep_for(1s);
  double spent = cpuSeconds() - before;
  for (int fd : clients) close(fd);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_GT(clients.size(), 2u);
  EXPECT_LT(spent, 0.05) << "CPU seconds in one second of waiting for descriptors";
  // With descriptors back, the server serves again.
  std::string answer;
  for (auto deadline = Clock::now() + 5s; Clock::now() < deadline && answer.rfind("HTTP/1.1 200", 0) != 0;) {
    RawConnection again(port_);
    again.Write(head());
    answer = again.ReadUntilClosed(300ms);
  }
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

// With a secret to show: strangers' connections have a budget of their own, apart from the owner's.
class LimitsForStrangers : public Limits {
 protected:
  void startWithSecret() {
    http::ServerOptions options = small();
    options.idleTimeout = 10s;
    options.showsSecret = [](const http::Request& r) {
      return r.headers.Get("Authorization") == "Bearer s3cret";
    };
    start(std::move(options));
  }
  std::string owner(const std::string& method = "GET", std::size_t length = 0, bool close = false) const {
    std::string text = head(method, length);
    return text.insert(text.size() - 2, std::string("Authorization: Bearer s3cret\r\n") +
                                            (close ? "Connection: close\r\n" : ""));
  }
};

TEST_F(LimitsForStrangers, AStrangerIsAnsweredOnceAndClosedTheOwnerIsKeptAlive) {
  startWithSecret();
  RawConnection stranger(port_);
  ASSERT_TRUE(stranger.Write(head()));
  std::string answer = stranger.ReadUntilClosed(5s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  EXPECT_TRUE(stranger.Closed());

  RawConnection kept(port_);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(kept.Write(owner()));
    std::string reply = kept.ReadUntilClosed(400ms);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_FALSE(kept.Closed()) << "request " << i;
  }
  // A stranger's body is small; the owner's may be large.
  RawConnection big(port_);
  ASSERT_TRUE(big.Write(head("POST", 100000)));
  EXPECT_EQ(big.ReadUntilClosed(5s).rfind("HTTP/1.1 413", 0), 0u);
  RawConnection ownerBig(port_);
  ASSERT_TRUE(ownerBig.Write(owner("POST", 100000) + std::string(100000, 'x')));
  EXPECT_NE(ownerBig.ReadUntilClosed(1s).find("got 100000"), std::string::npos);
}

TEST_F(LimitsForStrangers, HeldStrangersCannotTakeTheOwnersConnections) {
  startWithSecret();
  // Held: some silent, some halfway through a head, some answered once and kept open by the client.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 400; ++i) {
    held.push_back(std::make_unique<RawConnection>(port_));
    if (i % 3 == 1) held.back()->Write("GET / HTTP/1.1\r\nHost: 127.0.0.1");
    if (i % 3 == 2) held.back()->Write(head());
  }
  for (int i = 0; i < 100; ++i) {
    RawConnection ownerConnection(port_);
    ASSERT_TRUE(ownerConnection.Write(owner("GET", 0, true)));
    std::string answer = ownerConnection.ReadUntilClosed(5s);
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "request " << i << ": " << answer;
  }
  // The strangers were closed within their budget: at most the newest 64 are still open.
  std::size_t open = 0;
  for (auto& connection : held) {
    connection->ReadUntilClosed(1ms);
    open += connection->Closed() ? 0 : 1;
  }
  EXPECT_LE(open, 64u);
}

TEST_F(LimitsForStrangers, TheOwnersConnectionsBeyondTheirLimitAreRefusedWith503) {
  http::ServerOptions options;
  options.maxConnections = 4;
  options.showsSecret = [](const http::Request& r) {
    return r.headers.Get("Authorization") == "Bearer s3cret";
  };
  start(std::move(options));
  std::vector<std::unique_ptr<RawConnection>> kept;
  for (int i = 0; i < 4; ++i) {
    kept.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(kept.back()->Write(owner()));
    EXPECT_EQ(kept.back()->ReadUntilClosed(300ms).rfind("HTTP/1.1 200", 0), 0u);
  }
  RawConnection fifth(port_);
  ASSERT_TRUE(fifth.Write(owner()));
  EXPECT_EQ(fifth.ReadUntilClosed(5s).rfind("HTTP/1.1 503", 0), 0u);
  // A stranger is still answered: it takes none of the owner's slots.
  RawConnection stranger(port_);
  ASSERT_TRUE(stranger.Write(head()));
  EXPECT_EQ(stranger.ReadUntilClosed(5s).rfind("HTTP/1.1 200", 0), 0u);
}

}  // namespace
}  // namespace quorvex::testing
