/*
 * Checks how a request path finds its handler, from single patterns up to grouped routes. Patterns
 * are matched alone first; then a router runs its handlers in the order they were registered,
 * where a handler that does not call Next ends the chain. Groups only put a prefix before the
 * pattern, so the same order decides between their routes.
 */
#include "platform/http/router.h"

#include <gtest/gtest.h>

namespace quorvex::http {
namespace {

std::string matchText(const std::string& pattern, const std::string& path) {
  // An optional parameter missing from the path is still listed, with an empty value:
  // "/:page?/:id?" on "/" gives "yes page= id=".
  auto params = PathPattern(pattern).Match(path);
  if (!params) return "no";
  std::string out = "yes";
  for (const auto& [k, v] : *params) out += " " + k + "=" + v;
  return out;
}

TEST(PathPattern, MatchesSegmentsParametersAndOptionalParameters) {
  struct Case {
    const char* pattern;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/api/healthchecker", "/api/healthchecker", "yes"},
      {"/api/healthchecker", "/API/HealthChecker", "yes"},
      {"/api/healthchecker", "/api/healthchecker/", "yes"},
      {"/api/healthchecker", "/api/healthcheckers", "no"},
      {"/api/healthchecker", "/api", "no"},
      {"/:page?/:id?", "/", "yes page= id="},
      {"/:page?/:id?", "/invoice", "yes page=invoice id="},
      {"/:page?/:id?", "/Invoice/New/", "yes page=Invoice id=New"},
      {"/:page?/:id?", "/a/b/c", "no"},
      {"/api/v1/customer/:id?", "/api/v1/customer", "yes id="},
      {"/api/v1/customer/:id?", "/api/v1/customer/7", "yes id=7"},
      {"/api/v1/customer/:id", "/api/v1/customer", "no"},
      {"/api/v1/customer/:id", "/api/v1/customer/7/x", "no"},
      {"/api/v1/customer/by", "/api/v1/customer/BY", "yes"},
      {"/a/b", "/a//b", "no"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchText(c.pattern, c.path), c.expected) << c.pattern << " " << c.path;
}

TEST(Router, TriesRoutesInOrderAndHandsOnWithNext) {
  Router router;
  std::string trail;
  router.Use([&](Context& ctx) {
    trail += "mw ";
    ctx.Next();
  });
  // This pattern also matches "/other", so that path reaches its own route only because the
  // handler passes on every page but "known". "/nothing/here" has two segments, matches neither
  // route and falls to the last handler.
  router.Get("/:page?", [&](Context& ctx) {
    trail += "page ";
    if (ctx.Param("page") != "known") ctx.Next();
  });
  router.Get("/other", [&](Context&) { trail += "other "; });
  router.Use([&](Context&) { trail += "fallback "; });
  for (const char* path : {"/known", "/other", "/nothing/here"}) {
    Request req;
    // The routes are registered with Get, so the trail also shows that they answer HEAD.
    req.method = "HEAD";
    req.path = path;
    Response res;
    Context ctx(req, res);
    router.Dispatch(ctx);
    trail += "| ";
  }
  EXPECT_EQ(trail, "mw page | mw page other | mw fallback | ");
}

TEST(Group, JoinsPrefixNameAndPattern) {
  Router router;
  std::string hit;
  auto api = router.MakeGroup("api/v1");
  // "/by" has to come before "/:id?", which would match the same path with the id "by".
  api.Sub("customer").Get("/by", [&](Context&) { hit = "by"; }).Get("/:id?", [&](Context& c) {
    hit = "id=" + std::string(c.Param("id"));
  });
  for (auto [path, expected] : {std::pair{"/api/v1/customer/by", "by"},
                                {"/api/v1/customer/", "id="},
                                {"/api/v1/customer/12", "id=12"}}) {
    Request req;
    req.method = "GET";
    req.path = path;
    Response res;
    Context ctx(req, res);
    router.Dispatch(ctx);
    EXPECT_EQ(hit, expected) << path;
  }
}

}  // namespace
}  // namespace quorvex::http
