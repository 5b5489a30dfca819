#pragma once
// Ordered request handlers: middleware (matched by path prefix) and routes (matched by method and
// path pattern). Paths match without regard to case and ignore a trailing slash. A pattern segment
// ":name" matches one non-empty segment, ":name?" one segment or none. The first matching handler
// runs; it may hand the request on with Context::Next(). Every GET route also answers HEAD.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/context.h"

namespace quorvex::http {

// A compiled path pattern.
class PathPattern {
 public:
  explicit PathPattern(std::string_view pattern);
  // The parameters on a match ("" for an absent optional one), or nothing.
  std::optional<std::vector<std::pair<std::string, std::string>>> Match(std::string_view path) const;
  // The same for a path already split by SplitPath (without empty segments inside).
  std::optional<std::vector<std::pair<std::string, std::string>>> Match(
      const std::vector<std::string_view>& parts) const;
  const std::string& Text() const { return text_; }

 private:
  // Whether the parts match; the parameters go into params when it is given.
  bool matches(const std::vector<std::string_view>& parts,
               std::vector<std::pair<std::string, std::string>>* params) const;
  struct Segment {
    std::string text;  // literal text, or the parameter name
    bool param = false;
    bool optional = false;
  };
  std::string text_;
  std::vector<Segment> segments_;
};

// Splits a path into its non-empty segments ("/a//b/" → a, b).
std::vector<std::string_view> SplitPath(std::string_view path);

class Router;

// Routes registered under a common prefix ("/api/v1/customer").
class Group {
 public:
  Group(Router& router, std::string prefix) : router_(router), prefix_(std::move(prefix)) {}
  Group& Get(std::string_view pattern, Handler handler);
  Group& Post(std::string_view pattern, Handler handler);
  Group& Delete(std::string_view pattern, Handler handler);
  Group Sub(std::string_view name) const;

 private:
  std::string join(std::string_view pattern) const;
  Router& router_;
  std::string prefix_;
};

class Router final : public Chain {
 public:
  // Middleware for every path under prefix ("" or "/" for all paths), any method.
  void Use(std::string_view prefix, Handler handler);
  void Use(Handler handler) { Use("", std::move(handler)); }
  // A route: method "GET" also answers HEAD; method "" answers every method.
  void Add(std::string_view method, std::string_view pattern, Handler handler);
  void Get(std::string_view pattern, Handler handler) { Add("GET", pattern, std::move(handler)); }
  void Post(std::string_view pattern, Handler handler) { Add("POST", pattern, std::move(handler)); }
  void Delete(std::string_view pattern, Handler handler) { Add("DELETE", pattern, std::move(handler)); }
  Group MakeGroup(std::string_view prefix) { return Group(*this, std::string(prefix)); }

  // Runs the request through the handlers from the first one.
  void Dispatch(Context& ctx);
  bool RunFrom(Context& ctx, std::size_t index) override;

 private:
  struct Layer {
    bool middleware = false;
    std::string method;
    std::string prefix;  // middleware: lower-cased prefix without trailing slash
    std::unique_ptr<PathPattern> pattern;
    Handler handler;
  };
  std::vector<Layer> layers_;
};

}  // namespace quorvex::http
