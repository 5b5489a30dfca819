// The local server through real HTTP on loopback: headers, entity tags, CORS and the local-only
// guard, compression, static files, limits and malformed requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "apps/quorvex/middlewares/error_handler.h"
#include "platform/http/compression.h"
#include "platform/http/middleware.h"
#include "support/http_client.h"
#include "support/test_server.h"
#include "utils/fs/fs.h"

namespace quorvex::testing {
namespace {

const char* kServer = "Quorvex Server 1.0.370";
const char* kForbidden = R"({"error":{"message":"Forbidden"}})";

// The tests share one server, started before the first of them and deleted after the last. A test
// that stopped it or left it stuck would therefore fail those that run later, which is why some
// tests finish with an ordinary request that must still answer 200.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static unsigned short port() { return server_->Port(); }
  // Needs a running server, because the port is asked from it on each call. This is the origin of
  // the server's own pages, the value that CORS answers are compared with.
  static std::string origin() { return "http://127.0.0.1:" + std::to_string(port()); }
  static TestServer* server_;
};
TestServer* ServerTest::server_ = nullptr;

TEST_F(ServerTest, HealthCheckAnswersWithServerHeaderAndEntityTag) {
  auto res = Get(port(), "/api/healthchecker");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(nlohmann::json::parse(res.body), (nlohmann::json{{"status", "success"}, {"message", "Welcome"}}));
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  EXPECT_EQ(res.Header("Server"), kServer);
  EXPECT_FALSE(res.Header("Date").empty());
  EXPECT_EQ(res.Header("X-XSS-Protection"), "1; mode=block");
  EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(res.Header("X-Frame-Options"), "SAMEORIGIN");
  EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), origin());
  EXPECT_EQ(res.Header("ETag"), http::EntityTag(res.body));
  // The line above takes its expected value from EntityTag itself, so it would still pass if that
  // function changed along with the server. This one pins the form: body length, dash, number, in
  // quotes. The body has 40 bytes, which gives "40-1721375714".
  EXPECT_EQ(res.Header("ETag"), "\"" + std::to_string(res.body.size()) + "-" + "1721375714\"");
}

TEST_F(ServerTest, MatchingTagAnswers304WithoutBody) {
  std::string tag = Get(port(), "/api/healthchecker").Header("ETag");
  // If-None-Match may hold the tag as it was sent, a weak form with W/ in front, or a list in
  // which one member matches. Each of them has to count as a match.
  for (std::string header : {tag, "W/" + tag, "\"x\", " + tag}) {
    auto res = Get(port(), "/api/healthchecker", {{"If-None-Match", header}});
    EXPECT_EQ(res.status, 304) << header;
    EXPECT_EQ(res.body, "");
  }
  // A well-formed tag that fits nothing must bring the full answer, otherwise a client would keep
  // a stale copy.
  EXPECT_EQ(Get(port(), "/api/healthchecker", {{"If-None-Match", "W/\"1-2\""}}).status, 200);
}

TEST_F(ServerTest, PathsMatchWithoutCaseAndTrailingSlash) {
  for (const char* path : {"/API/HealthChecker", "/api/healthchecker/", "/Api/HEALTHCHECKER/"})
    EXPECT_EQ(Get(port(), path).status, 200) << path;
}

TEST_F(ServerTest, HeadAnswersHeadersAndLengthWithoutBody) {
  HttpRequest req;
  req.method = "HEAD";
  req.target = "/api/healthchecker";
  auto res = Send(port(), req);
  EXPECT_EQ(res.status, 200);
  // The length is that of the JSON a GET would return, 40 bytes, although no body follows.
  EXPECT_EQ(res.Header("Content-Length"), "40");
  EXPECT_EQ(res.body, "");
}

TEST_F(ServerTest, OptionsIsAnsweredAsPreflightOnAnyPath) {
  // The second path has no route. It still gets 204 and not 404, so the preflight has to be
  // answered before the routes are searched.
  for (const char* path : {"/api/healthchecker", "/no/such/path/here"}) {
    HttpRequest req;
    req.method = "OPTIONS";
    req.target = path;
    req.headers = {{"Origin", origin()}};
    auto res = Send(port(), req);
    EXPECT_EQ(res.status, 204) << path;
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), origin());
    EXPECT_EQ(res.Header("Access-Control-Allow-Methods"), "GET,POST,HEAD,PUT,DELETE,PATCH");
    EXPECT_EQ(res.Header("Access-Control-Allow-Headers"), "Origin,Content-Type,Accept");
    // The answer depends on these request headers, so a cache must not reuse it for a request in
    // which they differ.
    EXPECT_EQ(res.Header("Vary"), "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
    EXPECT_EQ(res.Header("Server"), kServer);
  }
}

TEST_F(ServerTest, ForeignHostsAndOriginsAreRefused) {
  std::string p = std::to_string(port());
  // Host must name the loopback address or localhost together with the server's own port: another
  // port, or none, is refused. Origin is judged next. A foreign one is refused for POST, DELETE
  // and OPTIONS but not for GET, and "null" counts as foreign. The last two rows expect 404
  // because the guard lets the server's own origins through and no POST route takes the path.
  struct Case {
    std::string method, host, origin;
    int status;
  } cases[] = {
      {"GET", "127.0.0.1:" + p, "", 200},
      {"GET", "localhost:" + p, "", 200},
      {"GET", "evil.example:" + p, "", 403},
      {"GET", "127.0.0.1:1", "", 403},
      {"GET", "127.0.0.1", "", 403},
      {"GET", "127.0.0.1:" + p, "http://evil.example", 200},  // reading is blocked by the browser's CORS
      {"POST", "127.0.0.1:" + p, "http://evil.example", 403},
      {"POST", "127.0.0.1:" + p, "null", 403},
      {"DELETE", "127.0.0.1:" + p, "http://127.0.0.1:1", 403},
      {"OPTIONS", "127.0.0.1:" + p, "http://evil.example", 403},
      {"POST", "127.0.0.1:" + p, "http://localhost:" + p, 404},
      {"POST", "127.0.0.1:" + p, "http://127.0.0.1:" + p, 404},
  };
  for (const auto& c : cases) {
    HttpRequest req;
    req.method = c.method;
    req.target = "/api/healthchecker";
    req.headers = {{"Host", c.host}};
    // An empty origin in the table means that the header is not sent at all, which differs from
    // sending it empty.
    if (!c.origin.empty()) req.headers.emplace_back("Origin", c.origin);
    auto res = Send(port(), req);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.host << " " << c.origin;
    if (c.status == 403) {
      EXPECT_EQ(res.body, kForbidden);
    }
    // Checked for refused and accepted requests alike: a wildcard would let pages of any site read
    // the answers.
    EXPECT_NE(res.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(res.Header("Server"), kServer);
  }
}

TEST_F(ServerTest, StaticFilesComeFromTheBuiltInTreeOnly) {
  // The expected bytes are read from the same built-in tree, so the test needs no change when the
  // stylesheet does.
  auto tree = fs::BuildFS("dist/assets");
  auto css = tree.Find("thirdparty/bootstrap.min.css");
  // Stops the test here if the file is missing, because css is dereferenced below.
  ASSERT_TRUE(css);
  auto res = Get(port(), "/assets/thirdparty/bootstrap.min.css");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/css");
  EXPECT_EQ(res.body, *css);
  // Without a modification time, the entity tag is what a client has for checking its copy.
  EXPECT_FALSE(res.HasHeader("Last-Modified"));
  EXPECT_FALSE(res.HasHeader("Cache-Control"));
  EXPECT_EQ(Get(port(), "/assets/thirdparty/alpinejs-3.11.1.min.js").Header("Content-Type"),
            "text/javascript");

  // Directories answer 403 with or without the final slash, and names outside the tree answer 404,
  // also when dots climb above it in plain or percent-encoded form. The row with
  // thirdparty%2fbootstrap.min.css names an existing file, yet gets 404: an encoded slash does not
  // separate directories.
  struct Case {
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"/assets", 403, kForbidden},
      {"/assets/", 403, kForbidden},
      {"/assets/thirdparty", 403, kForbidden},
      {"/assets/thirdparty/", 403, kForbidden},
      {"/assets/nothing.css", 404, "does not exist"},
      {"/assets/../CMakeLists.txt", 404, "does not exist"},
      {"/assets/../../../../etc/passwd", 404, "does not exist"},
      {"/assets/%2e%2e/%2e%2e/etc/passwd", 404, "does not exist"},
      {"/assets/thirdparty%2fbootstrap.min.css", 404, "does not exist"},
      {"/assets/..%2f..%2fetc%2fpasswd", 404, "does not exist"},
  };
  for (const auto& c : cases) {
    auto r = Get(port(), c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.Header("Server"), kServer) << c.path;
  }
  EXPECT_EQ(Get(port(), "/assets/thirdparty/bootstrap.min.css").status, 200) << "still serving";
}

TEST_F(ServerTest, CompressionFollowsAcceptEncoding) {
  auto tree = fs::BuildFS("dist/assets");
  std::string css(*tree.Find("thirdparty/bootstrap.min.css"));
  // In the first row br wins although the client lists it last, so the server's preference decides
  // and not the order of the header. A coding with q=0 is ruled out, which leaves gzip in the
  // fourth row. An empty encoding stands for a body sent as it is.
  struct Case {
    const char* accept;
    const char* encoding;
    http::Coding coding;
  } cases[] = {
      {"gzip, deflate, br", "br", http::Coding::Brotli},
      {"gzip, deflate", "gzip", http::Coding::Gzip},
      {"deflate", "deflate", http::Coding::Deflate},
      {"br;q=0, gzip", "gzip", http::Coding::Gzip},
      {"", "", http::Coding::Identity},
      {"identity", "", http::Coding::Identity},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    // The row with an empty string sends no Accept-Encoding header.
    if (*c.accept) headers.emplace_back("Accept-Encoding", c.accept);
    auto res = Get(port(), "/assets/thirdparty/bootstrap.min.css", headers);
    EXPECT_EQ(res.Header("Content-Encoding"), c.encoding) << c.accept;
    EXPECT_EQ(http::DecompressBody(res.body, c.coding), css) << c.accept;
    // The tag has to be made after compression. With one tag for all codings, a client could have
    // its gzip copy confirmed as equal to the br bytes.
    EXPECT_EQ(res.Header("ETag"), http::EntityTag(res.body)) << "tag of the bytes sent, " << c.accept;
  }
  // Short answers stay uncompressed.
  EXPECT_EQ(Get(port(), "/api/healthchecker", {{"Accept-Encoding", "br"}}).Header("Content-Encoding"), "");
}

TEST_F(ServerTest, UnknownPathsEndAtTheNotFoundHandler) {
  // The last path continues below a real route, so a route must not match by its beginning alone.
  for (const char* path : {"/a/b/c", "/api/v1/nothing/here", "/api/healthchecker/x/y"}) {
    auto res = Get(port(), path);
    EXPECT_EQ(res.status, 404) << path;
    EXPECT_EQ(res.body, "does not exist");
    EXPECT_EQ(res.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(res.Header("Server"), kServer);
  }
}

TEST_F(ServerTest, BodyLimitIsEnforcedAtExactlyFourMebibytes) {
  // The limit is 4 * 1024 * 1024 bytes and is itself allowed. A body of 4194304 bytes reaches
  // routing and gets 404, as the path has no POST route; one byte more gets 413.
  const std::size_t limit = 4194304;
  HttpRequest req;
  req.method = "POST";
  req.target = "/api/healthchecker";
  req.body.assign(limit, 'x');
  EXPECT_EQ(Send(port(), req).status, 404) << "accepted and routed";
  req.body.push_back('x');
  auto res = Send(port(), req);
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body, R"({"error":{"message":"Request Entity Too Large"}})");
  EXPECT_EQ(res.Header("Server"), kServer);
  // The size is judged before the middleware chain, so the headers added there are absent while
  // the Server header is still set.
  EXPECT_FALSE(res.HasHeader("X-Frame-Options")) << "no middleware ran";

  // With Expect: 100-continue the refusal comes before the body is sent.
  std::string raw = "POST /api/healthchecker HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                    "\r\nContent-Length: 4194305\r\nExpect: 100-continue\r\n\r\n";
  std::string answer = SendRaw(port(), raw);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. An
  // interim "100 Continue" in front of the refusal would fail it.
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_EQ(Get(port(), "/api/healthchecker").status, 200);
}

TEST_F(ServerTest, MalformedRequestsGetTheirStatusAndTheServerGoesOn) {
  std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  // The rows cover a request line without its parts, a header of 20000 characters, which is over
  // the size allowed, and a Content-Length that is not a number. Each is refused while the request
  // is being read, and the answer still carries the Server header.
  struct Case {
    std::string raw;
    const char* statusLine;
  } cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
      {"GET /api/healthchecker HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"GET /api/healthchecker HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n", "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    std::string answer = SendRaw(port(), c.raw);
    EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer.substr(0, 80);
    EXPECT_NE(answer.find("Server: Quorvex Server 1.0.370"), std::string::npos);
  }
  EXPECT_EQ(Get(port(), "/api/healthchecker").status, 200);
}

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  // The owner's connection (it shows the secret): a stranger's is answered once and closed.
  std::string one = "GET /api/healthchecker HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                    "\r\nAuthorization: Bearer " + SecretOf(port()) + "\r\n\r\n";
  // The three requests go out as one string. The server must keep the bytes that follow the first
  // request and read the next one from them; if it dropped them, fewer than three answers would
  // come back.
  std::string answer = SendRaw(port(), one + one + one, 300);
  size_t count = 0;
  for (size_t pos = answer.find("HTTP/1.1 200"); pos != std::string::npos;
       pos = answer.find("HTTP/1.1 200", pos + 1))
    ++count;
  EXPECT_EQ(count, 3u);
}

TEST_F(ServerTest, ConcurrentClientsAreAllServed) {
  std::vector<std::thread> threads;
  // Shared by the threads, hence atomic. They only count, and the check waits until all are
  // joined: 8 threads with 20 requests each make 160.
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        if (Get(port(), "/api/healthchecker").status == 200) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 160);
}

// A handler failure without a status never shows its text.
TEST(ErrorsHandler, HidesTheTextOfUnexpectedFailures) {
  // A server of its own, because the shared one has no routes that throw. All routes are added
  // before Bind and before the thread starts, so the routing does not change while requests are
  // served.
  http::ServerOptions options;
  options.serverHeader = kServer;
  options.errorHandler = program::ErrorsHandler;
  http::Server server(options);
  auto assets = fs::BuildFS("dist/assets");
  program::AppFiber(server, assets);
  server.Routes().Get("/boom", [](http::Context&) { throw std::runtime_error("secret detail"); });
  server.Routes().Get("/teapot", [](http::Context&) { throw http::HttpError(422, "Unprocessable Entity"); });
  program::InstallNotFound(server);
  // Port 0 lets the system choose a free port, and Bind returns the one it chose.
  unsigned short p = server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Serve(); });

  // The client accepts gzip, yet the body is compared as plain text below: the short error answer
  // is sent uncompressed.
  auto boom = Get(p, "/boom", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(boom.body, R"({"error":{"message":"Internal Server Error"}})");
  EXPECT_EQ(boom.Header("Content-Type"), "application/json");
  EXPECT_FALSE(boom.HasHeader("ETag"));
  EXPECT_EQ(boom.Header("Server"), kServer);
  // HttpError carries a status and a text meant for the client, so both are passed on, unlike the
  // text of the runtime_error above.
  auto teapot = Get(p, "/teapot");
  EXPECT_EQ(teapot.status, 422);
  EXPECT_EQ(teapot.body, R"({"error":{"message":"Unprocessable Entity"}})");

  // Shutdown has to come before join, as the thread stays inside Serve until then. Destroying the
  // thread object without a join would end the whole process.
  server.Shutdown();
  serving.join();
}

}  // namespace
}  // namespace quorvex::testing
