// The outgoing client's address rule: https anywhere, plain http only to this computer.
#include "platform/http/client.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvex::http
