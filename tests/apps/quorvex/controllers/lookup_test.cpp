// The catalogue look-ups through real HTTP against a real database file: "contains" patterns with the
// user's own wildcards, limits, refusal texts, removed records, and the product catalogue.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Runs catalogue look-ups over HTTP against one server and one database shared by the whole suite.
// SetUpTestSuite fills it once with fifteen customers and eight live products plus one removed
// product, and the tests compare counts, names and refusal texts with that data. The server is a
// static pointer, so api() works only between suite set-up and tear-down. A record added in a test
// stays visible to the tests that run after it.
class Lookups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer();
    const Api a(server_->Port());
    for (int i = 0; i < 12; ++i) {
      const std::string two = (i < 10 ? "0" : "") + std::to_string(i);
      a.Create("customer", {{"name", "Firma " + std::to_string(i)}, {"nip", "526" + two + "01"}});
    }
    a.Create("customer", {{"name", "Kowalski i Syn"}, {"nip", "7770001"}});
    // This number starts with 526 too, so with the twelve from the loop thirteen customers match
    // that prefix.
    a.Create("customer", {{"name", "Kowalska"}, {"nip", "5260999"}});
    a.Create("customer", {{"name", "100% Firma"}, {"nip", "8880001"}});
    // The names are near misses of each other: "ac-d" has nothing between a and c, so the pattern
    // a_c must pass it by, and "Drut 500" is found by "Drut 50%" only because % is a wildcard.
    for (const char* name : {"abc", "aXc", "a_c", "ac-d", "Łopata", "łopata", "Drut 50%", "Drut 500"}) {
      a.Create("product", {{"name", name}, {"unit", "szt"}, {"price", "1.50"}, {"vat_rate", "23"}});
    }
    const json removed = a.Create("product", {{"name", "abc removed"}, {"unit", "szt"}, {"price", "1"}});
    a.Delete("/api/v1/product/" + removed["ID"].dump());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static Api api() { return Api(server_->Port()); }
  static TestServer* server_;
};
TestServer* Lookups::server_ = nullptr;

// The order is by bytes, so expected lists put capitals first and the names in Ł and ł last. Each
// record must hold the key with a string value.
std::vector<std::string> Sorted(const json& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r[key]);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Lookups, CustomersByNipAndName) {
  struct Case {
    std::string query;
    std::size_t count;
  };
  // A limit of 0 returns nothing rather than the default ten, and %2B11 decodes to "+11", a sign
  // that is accepted. "Firma 1_" passes over "Firma 1", because the underscore needs a character
  // to match. The quoted text in the last case is compared as plain data and matches nobody.
  const Case cases[] = {
      {"nip=526", 10},           // twelve match, ten by default
      {"nip=526&limit=-1", 13},  // no limit
      {"nip=526&limit=3", 3},
      {"nip=526&limit=0", 0},
      {"nip=526&limit=%2B11", 11},
      {"name=kowal", 2},          // A to Z without regard to case
      {"nip=526&name=Kowal", 1},  // both must match
      {"nip=777&name=Firma", 0},
      {"name=100%25", 1},      // the user's % is a wildcard: "100%" matches "100% Firma"
      {"name=Firma%201_", 2},  // _ matches one character: "Firma 10", "Firma 11"
      {"nip=%27%20OR%20%271%27=%271", 0},
  };
  for (const auto& c : cases) {
    ApiResult res = api().Get("/api/v1/customer/by?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query << ": " << res.text;
    EXPECT_EQ(res.json["data"].size(), c.count) << c.query;
  }
  EXPECT_EQ(Sorted(api().Get("/api/v1/customer/by?nip=526&name=Kowal").json["data"], "name"),
            std::vector<std::string>{"Kowalska"});
}

TEST_F(Lookups, Refusals) {
  struct Case {
    std::string target;
    std::string status;
  };
  // The limit is checked before the search terms: limit=ten alone reports the limit, while limit=5
  // alone reports the missing name. Empty terms count as absent. The twenty-digit limit exceeds 64
  // bits, and %205 is a 5 after a space.
  const Case cases[] = {
      {"/api/v1/customer/by", "Specify nip or name"},
      {"/api/v1/customer/by?nip=&name=", "Specify nip or name"},
      {"/api/v1/customer/by?limit=ten", "Limit must be the number type."},
      {"/api/v1/customer/by?nip=526&limit=ten", "Limit must be the number type."},
      {"/api/v1/customer/by?nip=526&limit=1.5", "Limit must be the number type."},
      {"/api/v1/customer/by?nip=526&limit=99999999999999999999", "Limit must be the number type."},
      {"/api/v1/product/by", "Specify name of product"},
      {"/api/v1/product/by?limit=5", "Specify name of product"},
      {"/api/v1/product/by?limit=ten", "Limit must be the number type."},
      {"/api/v1/product/by?name=abc&limit=%205", "Limit must be the number type."},
  };
  for (const auto& c : cases) {
    ApiResult res = api().Get(c.target);
    EXPECT_EQ(res.status, 400) << c.target;
    EXPECT_EQ(res.json, (json{{"status", c.status}})) << c.target;
  }
}

TEST_F(Lookups, ProductsByName) {
  struct Case {
    std::string name;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"a_c", {"aXc", "a_c", "abc"}},  // the underscore is a wildcard
      {"ABC", {"abc"}},                // the removed "abc removed" is not found
      {"łopata", {"łopata"}},          // letters outside A to Z keep their case
      {"Drut%2050%25", {"Drut 50%", "Drut 500"}},
      {"%25", {"Drut 50%", "Drut 500", "aXc", "a_c", "abc", "ac-d", "Łopata", "łopata"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    ApiResult res = api().Get("/api/v1/product/by?limit=-1&name=" + c.name);
    ASSERT_EQ(res.status, 200) << c.name;
    EXPECT_EQ(Sorted(res.json["data"], "name"), c.found) << c.name;
  }
  ApiResult limited = api().Get("/api/v1/product/by?name=a&limit=2");
  EXPECT_EQ(limited.json["data"].size(), 2u);
  ApiResult one = api().Get("/api/v1/product/by?name=aXc");
  ASSERT_EQ(one.json["data"].size(), 1u);
  EXPECT_EQ(one.json["data"][0]["price"], "1.5");
  EXPECT_EQ(one.json["data"][0]["vat_rate"], "23");
}

// The added second "abc" stays in the shared database, so this test belongs after ProductsByName,
// which expects a single "abc".
TEST_F(Lookups, CatalogueListsEveryLiveProductOnceEach) {
  const Api a = api();
  ApiResult res = a.Get("/api/v1/product/unique");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.json["data"].size(), 8u);
  EXPECT_EQ(res.json["data"][0],
            (json{{"product_name", "abc"}, {"unit", "szt"}, {"price", "1.5"}, {"vat_rate", "23"}}));
  // The same name with another unit and price is a separate entry, so the list grows from 8 to 9.
  a.Create("product", {{"name", "abc"}, {"unit", "kg"}, {"price", "2"}});
  res = a.Get("/api/v1/product/unique");
  EXPECT_EQ(res.json["data"].size(), 9u);
  std::size_t named = std::count_if(res.json["data"].begin(), res.json["data"].end(),
                                    [](const json& r) { return r["product_name"] == "abc"; });
  EXPECT_EQ(named, 2u);
}

}  // namespace
}  // namespace quorvex::testing
