// The KSeF settings through real HTTP: the environment is an ordinary setting, the token is written
// once into a file of the user's and never answered; QUORVEX_KSEF_URL replaces the API address.
#include "apps/quorvex/ksef/connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Three parts divided by bars. The tests search answers for the last part alone, so an answer that
// showed just the tail of the token would be caught as well.
constexpr const char* kToken = "20251010-EC-1DCE3E3000-12ECB5B36E-45|internalId-5265877635-12345|919f7b9";

// Follows one token through its life: not set, saved, read back from the file, kept through an
// unrelated save, removed. Each step relies on the state the previous one left.
TEST(KsefSettings, TokenIsWriteOnlyAndKeptInAPrivateFile) {
  TestServer server;
  const Api api(server.Port());
  json stored = api.Get("/api/v1/settings/1").json["data"];
  // A fresh server starts in the test environment, and the answer tells whether a token exists by
  // a boolean.
  EXPECT_EQ(stored["ksef_environment"], "test");
  EXPECT_EQ(stored["ksef_token_set"], false);

  ApiResult saved = api.Post("/api/v1/settings/1", {{"ksef_environment", "demo"}, {"ksef_token", kToken}});
  ASSERT_EQ(saved.status, 200) << saved.text;
  EXPECT_EQ(saved.json["data"]["ksef_token_set"], true);
  EXPECT_EQ(saved.text.find("919f7b9"), std::string::npos);

  const std::string file = (server.AppFolder() / "ksef-token").string();
  // The word struct is required here, since the function stat hides the type of the same name.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains must be 0600: the owner reads and
  // writes, group and others have no access.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // Asked of the program directly, because no HTTP answer gives the token back.
  EXPECT_EQ(ksef::Token(), kToken);

  ApiResult read = api.Get("/api/v1/settings/1");
  EXPECT_EQ(read.json["data"]["ksef_environment"], "demo");
  EXPECT_EQ(read.json["data"]["ksef_token_set"], true);
  EXPECT_EQ(read.text.find("919f7b9"), std::string::npos);
  EXPECT_EQ(api.Get("/settings/1").text.find("919f7b9"), std::string::npos);

  // Saving other settings keeps the token; an empty one removes it.
  ASSERT_EQ(api.Post("/api/v1/settings/1", {{"name", "Firma"}}).status, 200);
  EXPECT_EQ(ksef::Token(), kToken);
  ApiResult removed = api.Post("/api/v1/settings/1", {{"ksef_token", ""}});
  EXPECT_EQ(removed.json["data"]["ksef_token_set"], false);
  // Removal deletes the file; an empty one left behind would fail here.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(KsefSettings, RefusesUnknownEnvironmentsAndTokensThatAreNotText) {
  TestServer server;
  const Api api(server.Port());
  // One unknown environment and three bad tokens: a number, a text with a blank, and one of 1001
  // characters.
  const json refused[] = {{{"ksef_environment", "staging"}},
                          {{"ksef_token", 12345}},
                          {{"ksef_token", "with space"}},
                          {{"ksef_token", std::string(1001, 'a')}}};
  for (const json& body : refused) {
    ApiResult res = api.Post("/api/v1/settings/1", body);
    EXPECT_EQ(res.status, 400) << body.dump();
    ASSERT_TRUE(res.json.contains("errors")) << res.text;
    const std::string field = res.json["errors"][0]["field"];
    EXPECT_TRUE(field == "Settings.KsefEnvironment" || field == "Settings.KsefToken") << field;
  }
  // Neither setting may have changed after the four refusals.
  EXPECT_FALSE(ksef::TokenIsSet());
  EXPECT_EQ(api.Get("/api/v1/settings/1").json["data"]["ksef_environment"], "test");
}

// The variable belongs to the whole process, so it is cleared first, for the defaults, and last,
// so that later tests do not inherit it.
TEST(KsefSettings, UrlFromTheEnvironmentVariableMustBeHttpsOrLoopback) {
  ::unsetenv("QUORVEX_KSEF_URL");
  EXPECT_EQ(ksef::EndpointOf("test").apiBase, "https://api-test.ksef.mf.gov.pl/v2");
  EXPECT_EQ(ksef::EndpointOf("demo").qrHost, "https://qr-demo.ksef.mf.gov.pl");
  EXPECT_EQ(ksef::EndpointOf("production").apiBase, "https://api.ksef.mf.gov.pl/v2");
  ::setenv("QUORVEX_KSEF_URL", "http://127.0.0.1:5555/v2/", 1);
  // The variable wins over the named environment and loses its trailing slash. The QR host below
  // still follows the environment.
  EXPECT_EQ(ksef::EndpointOf("production").apiBase, "http://127.0.0.1:5555/v2");
  EXPECT_EQ(ksef::EndpointOf("production").qrHost, "https://qr.ksef.mf.gov.pl");
  ::setenv("QUORVEX_KSEF_URL", "http://ksef.example.com/v2", 1);
  EXPECT_THROW(ksef::EndpointOf("test"), ksef::BadEndpoint);
  ::unsetenv("QUORVEX_KSEF_URL");
}

}  // namespace
}  // namespace quorvex::testing
