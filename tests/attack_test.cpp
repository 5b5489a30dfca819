// Hostile requests against the whole program through real HTTP: foreign hosts and origins, paths that
// try to leave the assets tree, oversized bodies, an image bomb, and SQL fragments in every query
// parameter and JSON field. Each must be refused or stored as plain data, and the server must go on.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "support/http_client.h"
#include "support/invoice_samples.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// The fragments try different ways out of a statement: closing a single or double quote, widening
// a numeric condition, adding a UNION, or following a bare column name with a second statement.
const char* const kSqlFragments[] = {
    "'; DROP TABLE invoices; --",
    "1 OR 1=1",
    "2026' UNION SELECT name, sql FROM sqlite_master --",
    "\"); DELETE FROM customers; --",
    "id; UPDATE settings SET lang='en'",
    "0x27 OR ''='",
};

// One server serves the whole suite, so records saved by one test are still there in the next. A
// test should compare with a state it has read itself, and not count on an empty database.
class Attack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static unsigned short port() { return server_->Port(); }
  static std::string own() { return "127.0.0.1:" + std::to_string(port()); }
  // Sends a real request, with {} as the body of a POST, so it may itself write; call it before
  // taking a baseline. Any status but 404 counts as served.
  static bool served(const std::string& method, const std::string& target) {
    HttpRequest req{method, target, {}, method == "POST" ? "{}" : ""};
    if (method == "POST") req.headers.emplace_back("Content-Type", "application/json");
    return Send(port(), req).status != 404;
  }
  static TestServer* server_;
};
TestServer* Attack::server_ = nullptr;

TEST_F(Attack, ForeignHostIsRefusedOnEveryKindOfAddress) {
  const std::string p = std::to_string(port());
  // Near misses of the own address: it is the start of a longer name, stands before an @, is
  // swapped for another loopback address, or has a port that only ends in the right digits. A
  // check by prefix or substring would let some of them through.
  const std::string hosts[] = {"evil.example",
                               "evil.example:" + p,
                               "127.0.0.1.evil.example:" + p,
                               "localhost.evil.example:" + p,
                               "127.0.0.1:" + p + "@evil.example",
                               "127.0.0.2:" + p,
                               "[::1]:" + p,
                               "127.0.0.1:1" + p};
  for (const char* path :
       {"/", "/invoice/new", "/api/healthchecker", "/assets/style1-quorbase.css", "/api/v1/invoice"}) {
    for (const auto& host : hosts) {
      auto res = Get(port(), path, {{"Host", host}});
      EXPECT_EQ(res.status, 403) << path << " with Host " << host;
      EXPECT_EQ(res.body.find("<html"), std::string::npos) << path << " with Host " << host;
    }
  }
  EXPECT_EQ(Get(port(), "/api/healthchecker").status, 200) << "own host still served";
}

TEST_F(Attack, ForeignOriginCannotWriteNorRead) {
  // An origin is scheme, host and port together, so the own address without its port, with port 1
  // or under https is as foreign as another host. "null" is what browsers send for opaque origins.
  const std::string origins[] = {"http://evil.example",
                                 "null",
                                 "http://127.0.0.1",
                                 "http://127.0.0.1:1",
                                 "https://127.0.0.1:" + std::to_string(port()),
                                 "file://"};
  for (const auto& origin : origins) {
    for (const char* target : {"/api/v1/invoice", "/api/v1/customer", "/api/v1/settings/1", "/uploadLogo"}) {
      HttpRequest req{"POST", target, {{"Origin", origin}, {"Content-Type", "application/json"}}, "{}"};
      auto res = Send(port(), req);
      EXPECT_EQ(res.status, 403) << "POST " << target << " from " << origin;
    }
    // The status of the read is not checked. A browser withholds the answer from a foreign page
    // unless this header is * or names the page's origin, so the header is what counts.
    auto read = Get(port(), "/api/healthchecker", {{"Origin", origin}});
    auto allowed = read.Header("Access-Control-Allow-Origin");
    EXPECT_TRUE(allowed != "*" && allowed != origin)
        << "a page of " << origin << " may read answers: " << allowed;
  }
}

TEST_F(Attack, HeldConnectionsOfAnotherUserCannotLockTheOwnerOut) {
  // Connections without the secret: silent, halfway through a head, or answered 401 and kept open.
  std::vector<std::unique_ptr<RawConnection>> held;
  // The remainder picks the state: 0 stays silent (134 connections), 1 stops inside the head,
  // whose closing blank line is not sent (133), and 2 sends a whole request (133). The vector
  // keeps them all alive until the test ends.
  for (int i = 0; i < 400; ++i) {
    held.push_back(std::make_unique<RawConnection>(port()));
    if (i % 3 == 1) held.back()->Write("GET /api/v1/invoice HTTP/1.1\r\nHost: " + own());
    if (i % 3 == 2) held.back()->Write("GET /api/v1/invoice HTTP/1.1\r\nHost: " + own() + "\r\n\r\n");
  }
  for (int i = 0; i < 50; ++i) {
    auto res = Get(port(), "/api/v1/invoice");
    ASSERT_EQ(res.status, 200) << "request " << i << ": " << res.body.substr(0, 200);
  }
  // The answered ones were closed after their answer.
  auto& answered = held[398];
  // 398 leaves remainder 2 when divided by 3, so this connection sent a whole request. rfind from
  // position 0 is a prefix test: 0 means the answer begins with the 401 status line.
  EXPECT_EQ(answered->ReadUntilClosed(std::chrono::seconds(5)).rfind("HTTP/1.1 401", 0), 0u);
  EXPECT_TRUE(answered->Closed());
}

TEST_F(Attack, PathsCannotLeaveTheAssetsTree) {
  // Dots and slashes come plain, percent-encoded in either case, and encoded twice: %252e decodes
  // to %2e and only on a second pass to a dot. Others use doubled slashes, backslashes, an encoded
  // NUL or a semicolon after the dots.
  const char* targets[] = {
      "/assets/../views/index.html",
      "/assets/%2e%2e/views/index.html",
      "/assets/%2E%2E/translations/pl.yml",
      "/assets/..%2fviews%2flayouts%2fmain.html",
      "/assets/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
      "/assets/....//....//etc/passwd",
      "/assets/.%2e/.%2e/CMakeLists.txt",
      "/assets/%252e%252e/views/index.html",
      "/assets/thirdparty/../../../translations/en.yml",
      "/assets//etc/passwd",
      "/assets/%00../views/index.html",
      "/assets/\\..\\views\\index.html",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/assets/..;/views/index.html",
  };
  for (const char* target : targets) {
    auto res = Get(port(), target);
    EXPECT_NE(res.status, 200) << target;
    EXPECT_NE(res.status, 500) << target;
    // The body is searched whatever the status, since file content under a 404 would be a leak
    // too.
    for (const char* leak : {"{%", "{{", "root:", "Faktura:", "cmake_minimum_required"}) {
      EXPECT_EQ(res.body.find(leak), std::string::npos) << target << " leaked " << leak;
    }
  }
  EXPECT_EQ(Get(port(), "/assets/style1-quorbase.css").status, 200) << "still serving";
}

TEST_F(Attack, BodyOneByteOverTheLimitIsRefusedOnEveryWriteRoute) {
  const std::string body(4194304 + 1, 'x');
  // /nowhere shows that size is judged before routing: the answer must be 413, not 404. The body
  // is not JSON either, yet that must not be the reason for the refusal.
  for (const char* target : {"/api/v1/invoice", "/api/v1/customer/1", "/uploadLogo", "/nowhere"}) {
    HttpRequest req{"POST", target, {{"Content-Type", "application/json"}}, body};
    auto res = Send(port(), req);
    EXPECT_EQ(res.status, 413) << target;
    EXPECT_EQ(json::parse(res.body, nullptr, false).value("/error/message"_json_pointer, ""),
              "Request Entity Too Large")
        << target;
  }
  EXPECT_EQ(Get(port(), "/api/healthchecker").status, 200) << "still serving";
}

// A PNG of four MiB that declares 30000 × 30000 RGB pixels: about 2.7 GB once decoded.
std::string pngBomb() {
  // Builds one PNG chunk: length, type, data, CRC. The length counts the data alone while the CRC
  // runs over type and data. Both are big-endian, so the 13 bytes of IHDR give 00 00 00 0D.
  auto chunk = [](const std::string& type, const std::string& data) {
    std::string out;
    auto be32 = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
    };
    be32(static_cast<uint32_t>(data.size()));
    out += type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    be32(static_cast<uint32_t>(crc));
    return out;
  };
  // 0x75 0x30 is 117 × 256 + 48 = 30000.
  std::string ihdr = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 2, 0, 0, 0};  // 30000 × 30000, 8-bit RGB
  std::string rows(4000000, '\0');  // the first rows only: filter byte 0, then noise
  std::mt19937 random(7);
  // A row is a filter byte and 30000 × 3 colour bytes, 90001 in all, so four million bytes make 44
  // whole rows and part of another. The fixed seed gives the same picture on every run.
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = (i % 90001 == 0) ? '\0' : static_cast<char>(random());
  // size goes in as the buffer's capacity and comes back as the length used, hence the resize
  // below. Level 0 stores without compressing, so the file stays close to four million bytes.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string deflated(size, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
            static_cast<uLong>(rows.size()), 0);
  deflated.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", deflated) +
         chunk("IEND", "");
}

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so the difference of two
// readings tells how far the peak rose between them.
long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(Attack, ImageDeclaringHugeDimensionsIsRefusedWithoutExhaustingMemory) {
  ASSERT_TRUE(served("POST", "/uploadLogo"));
  std::string png = pngBomb();
  // Leaves 1024 bytes under the body limit for the multipart framing; a larger request would be
  // turned away by size and the picture never looked at.
  ASSERT_LT(png.size(), 4194304u - 1024);
  std::string boundary = "quorvexboundary7MA4YWxkTrZu0gW";
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"uploadField\"; filename=\"bomb.png\"\r\n"
                     "Content-Type: image/png\r\n\r\n" +
                     png + "\r\n--" + boundary + "--\r\n";
  // Read after the picture and the body are built, so that their memory is already in the first
  // figure.
  long before = peakResidentKiB();
  HttpRequest req{
      "POST", "/uploadLogo", {{"Content-Type", "multipart/form-data; boundary=" + boundary}}, body};
  auto res = Send(port(), req);
  EXPECT_NE(res.status, 500) << res.body;
  EXPECT_LT(peakResidentKiB() - before, 512 * 1024) << "decoding the bomb took more than 512 MiB";
  // Whatever the answer, no 30000-pixel picture is left to be shown as the logo.
  auto logo = Get(port(), "/talvane-quorvex-company-logo.jpg");
  EXPECT_LT(logo.body.size(), 1024u * 1024u);
  EXPECT_EQ(Get(port(), "/api/healthchecker").status, 200) << "still serving";
  // Removes whatever logo the upload may have left, because the server is shared.
  Send(port(), HttpRequest{"DELETE", "/logo", {}, ""});
}

// Lists the schema as text, one entry per object, over a read-only connection. Equal sets before
// and after mean that no table or index was created, dropped or altered. SQLite keeps NULL as the
// sql of its automatic indexes, and without ifnull that would turn the whole entry into NULL.
std::set<std::string> schemaOf(const std::filesystem::path& db) {
  SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(d, "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master");
  std::set<std::string> out;
  while (q.executeStep()) out.insert(q.getColumn(0).getString());
  return out;
}

TEST_F(Attack, SqlFragmentsInQueryParametersAreNeverExecuted) {
  ASSERT_TRUE(served("POST", "/api/v1/invoice"));
  auto marker =
      PostJSON(port(), "/api/v1/invoice", SampleInvoiceJson("SQLQ/1/2026", "2026-05-05", SampleLines(1, 2)));
  ASSERT_EQ(marker.status, 200) << marker.body;
  auto db = server_->AppFolder() / "production.db";
  auto schema = schemaOf(db);
  // Deleted rows do not show in the schema, so the invoices of 2026 are counted too. The marker
  // saved above ensures there is one to lose.
  auto countBefore = json::parse(Get(port(), "/api/v1/invoice?year=2026").body).at("data").size();

  for (const char* path :
       {"/api/v1/invoice", "/api/v1/invoice-item", "/api/v1/customer", "/api/v1/product",
        "/api/v1/customer/by", "/api/v1/product/by", "/invoice", "/customer", "/product"}) {
    for (const char* param : {"sort", "year", "nip", "name", "limit", "id"}) {
      for (const char* fragment : kSqlFragments) {
        std::string escaped;
        // Encodes every byte, so a quote travels as %27 and a space as %20, and no character of
        // the fragment can end the parameter early.
        for (unsigned char ch : std::string(fragment)) escaped += fmt::format("%{:02X}", ch);
        auto res = Get(port(), fmt::format("{}?{}={}", path, param, escaped));
        EXPECT_TRUE(res.status == 200 || res.status == 400 || res.status == 404)
            << path << "?" << param << "=" << fragment << " answered " << res.status << " "
            << res.body.substr(0, 200);
      }
    }
  }
  EXPECT_EQ(schemaOf(db), schema);
  auto after = Get(port(), "/api/v1/invoice?year=2026");
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(json::parse(after.body).at("data").size(), countBefore);
}

// Sends the record with each string field in turn set to each fragment: the write is refused (400) or
// stores the text verbatim.
void writeEveryFieldWithFragments(unsigned short port, const std::string& route, json sample,
                                  const std::string& uniqueKey) {
  // Numbers the writes so that a unique field never repeats: a base A becomes A-1, A-2 and so on.
  // When the unique field is itself under test, the number follows the fragment instead.
  int k = 0;
  for (const auto& [key, value] : sample.items()) {
    if (!value.is_string()) continue;
    for (const char* fragment : kSqlFragments) {
      json body = sample;
      ++k;
      if (!uniqueKey.empty()) body[uniqueKey] = fmt::format("{}-{}", body[uniqueKey].get<std::string>(), k);
      body[key] = key == uniqueKey ? fmt::format("{} {}", fragment, k) : fragment;
      auto res = PostJSON(port, route, body.dump());
      // A text where an amount or a string-carried number is due does not decode: refused with 400 and
      // the field's message, never 500.
      ASSERT_TRUE(res.status == 200 || res.status == 400)
          << route << " " << key << "=" << fragment << ": " << res.status << " " << res.body.substr(0, 200);
      if (res.status != 200) continue;
      auto id = json::parse(res.body).at("data").at("ID").get<long long>();
      auto back = Get(port, fmt::format("{}/{}", route, id));
      // ASSERT leaves only this helper, so after a failure the caller still goes on to the next
      // route.
      ASSERT_EQ(back.status, 200) << back.body;
      const json stored = json::parse(back.body).at("data").at(key);
      // A date that does not read as one is taken leniently as no date at all.
      if (key == "sell_date" && stored.is_null()) continue;
      // Compared with body and not with the fragment, because a unique field also carries its
      // number.
      EXPECT_EQ(stored, body[key]) << route << " " << key;
    }
  }
}

TEST_F(Attack, SqlFragmentsInJsonFieldsAreStoredVerbatimOrRefused) {
  ASSERT_TRUE(served("POST", "/api/v1/invoice"));
  auto db = server_->AppFolder() / "production.db";
  auto schema = schemaOf(db);

  writeEveryFieldWithFragments(port(), "/api/v1/customer",
                               {{"name", "Klient"},
                                {"nip", "5260250274"},
                                {"email", "a@b.pl"},
                                {"phone", "1"},
                                {"address_1", "ul. A 1"},
                                {"address_2", ""},
                                {"postcode", "00-001"},
                                {"town", "Łódź"},
                                {"country", "PL"},
                                {"bank", "B"},
                                {"account", "1"}},
                               "");
  writeEveryFieldWithFragments(port(), "/api/v1/product",
                               {{"name", "Produkt"}, {"unit", "szt."}, {"price", "10.5"}, {"vat_rate", "23"}},
                               "");
  writeEveryFieldWithFragments(port(), "/api/v1/invoice",
                               json::parse(SampleInvoiceJson("SQLJ/2026", "2026-04-04", SampleLines(3, 1))),
                               "invoice_number");
  EXPECT_EQ(schemaOf(db), schema);
  SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
  // An unchanged schema says nothing about the stored pages; integrity_check walks the whole
  // database and answers "ok" when it finds no damage.
  EXPECT_EQ(d.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

}  // namespace
}  // namespace quorvex::testing
