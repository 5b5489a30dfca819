/*
 * Keeps middleware and routes in one list, in the order of registration, and runs requests through
 * it. A Group builds full patterns and adds them to its router. RunFrom searches from a given
 * index for the first layer that matches, binds the context to that position and calls the
 * handler, which decides whether the request goes further. Middleware therefore has to be
 * registered before the routes it is meant to wrap.
 */
#include "platform/http/router.h"

#include <algorithm>
#include <cctype>

namespace quorvex::http {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

using Params = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// The results are views into path, which must outlive them.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) out.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

PathPattern::PathPattern(std::string_view pattern) : text_(pattern) {
  for (auto seg : SplitPath(pattern)) {
    Segment s;
    // Literal text is lower-cased, while parameter names keep their case. ":id?" becomes an
    // optional parameter "id"; a "?" without the leading colon is literal text.
    if (seg.front() == ':') {
      s.param = true;
      seg.remove_prefix(1);
      if (!seg.empty() && seg.back() == '?') {
        s.optional = true;
        seg.remove_suffix(1);
      }
      s.text = std::string(seg);
    } else {
      s.text = lower(seg);
    }
    segments_.push_back(std::move(s));
  }
}

std::optional<Params> PathPattern::Match(std::string_view path) const {
  // A path with an empty segment inside ("/a//b") is not the same path as "/a/b".
  if (path.find("//") != std::string_view::npos) return std::nullopt;
  return Match(SplitPath(path));
}

std::optional<Params> PathPattern::Match(const std::vector<std::string_view>& parts) const {
  // Most patterns do not match: they are told so without building their parameters.
  if (!matches(parts, nullptr)) return std::nullopt;
  Params params;
  params.reserve(segments_.size());
  // The second pass sees the same input and so matches again; its result needs no check.
  matches(parts, &params);
  return params;
}

bool PathPattern::matches(const std::vector<std::string_view>& parts, Params* params) const {
  // Segments are matched left to right; an optional parameter takes a segment when one is left and
  // enough remain for the required segments after it.
  size_t required = 0;
  for (const auto& s : segments_)
    if (!s.optional) ++required;
  if (parts.size() < required) return false;
  size_t p = 0;
  for (size_t i = 0; i < segments_.size(); ++i) {
    const auto& s = segments_[i];
    if (!s.optional) --required;
    if (s.optional) {
      // Here required counts the required segments after this one. For "/a/:x?/b", the path "/a/b"
      // has one part left and one required, so x is ""; "/a/1/b" has two left, so x takes "1".
      // With several optional parameters the leftmost is served first.
      const bool takes = p < parts.size() && parts.size() - p > required;
      if (params) params->emplace_back(s.text, takes ? std::string(parts[p]) : std::string());
      if (takes) ++p;
      continue;
    }
    if (p >= parts.size()) return false;
    if (s.param) {
      if (params) params->emplace_back(s.text, std::string(parts[p]));
      ++p;
    } else {
      if (!EqualsIgnoreCase(parts[p], s.text)) return false;
      ++p;
    }
  }
  // Parts left over mean that the path is longer than the pattern.
  return p == parts.size();
}

// Prefix "/api/" and pattern "users" give "/api/users"; pattern "" or "/" gives "/api", and if the
// prefix is empty too, the result is "/".
std::string Group::join(std::string_view pattern) const {
  std::string out = prefix_;
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (!pattern.empty() && pattern != "/") {
    if (pattern.front() != '/') out.push_back('/');
    out.append(pattern);
  }
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

Group& Group::Get(std::string_view pattern, Handler handler) {
  router_.Add("GET", join(pattern), std::move(handler));
  return *this;
}
Group& Group::Post(std::string_view pattern, Handler handler) {
  router_.Add("POST", join(pattern), std::move(handler));
  return *this;
}
Group& Group::Delete(std::string_view pattern, Handler handler) {
  router_.Add("DELETE", join(pattern), std::move(handler));
  return *this;
}
// The new group refers to the same router, which must outlive it.
Group Group::Sub(std::string_view name) const { return Group(router_, join(name)); }

void Router::Use(std::string_view prefix, Handler handler) {
  Layer layer;
  layer.middleware = true;
  // A prefix "/" is cut down to "", which matches all paths. Unlike in Group::join no leading
  // slash is added, so the caller has to give it.
  layer.prefix = lower(prefix);
  while (!layer.prefix.empty() && layer.prefix.back() == '/') layer.prefix.pop_back();
  layer.handler = std::move(handler);
  layers_.push_back(std::move(layer));
}

void Router::Add(std::string_view method, std::string_view pattern, Handler handler) {
  Layer layer;
  layer.method = std::string(method);
  layer.pattern = std::make_unique<PathPattern>(pattern);
  layer.handler = std::move(handler);
  layers_.push_back(std::move(layer));
}

void Router::Dispatch(Context& ctx) { RunFrom(ctx, 0); }

bool Router::RunFrom(Context& ctx, std::size_t index) {
  const std::string& method = ctx.Method();
  const std::string& path = ctx.Path();
  // The path is split once for all the routes it is tried against. A path with an empty segment
  // inside ("/a//b") is not the same path as "/a/b": no route matches it.
  std::optional<std::vector<std::string_view>> parts;
  const bool doubleSlash = path.find("//") != std::string::npos;
  for (std::size_t i = index; i < layers_.size(); ++i) {
    const Layer& layer = layers_[i];
    if (layer.middleware) {
      if (!layer.prefix.empty()) {
        std::string_view p = path;
        if (p.size() < layer.prefix.size() ||
            !EqualsIgnoreCase(p.substr(0, layer.prefix.size()), layer.prefix))
          continue;
        // The prefix must end at a segment border: "/api" covers "/api" and "/api/x" but not
        // "/apix".
        if (p.size() > layer.prefix.size() && p[layer.prefix.size()] != '/') continue;
      }
      ctx.Bind(this, i);
      layer.handler(ctx);
      return true;
    }
    bool methodOk =
        layer.method.empty() || layer.method == method || (layer.method == "GET" && method == "HEAD");
    if (!methodOk) continue;
    // Middleware was handled above, so it still runs for such a path; the routes alone are
    // skipped.
    if (doubleSlash) continue;
    if (!parts) parts = SplitPath(path);
    auto params = layer.pattern->Match(*parts);
    if (!params) continue;
    ctx.SetParams(std::move(*params));
    ctx.Bind(this, i);
    layer.handler(ctx);
    return true;
  }
  // No layer from index on matched, and the context was not touched. A result of true says that a
  // handler ran, not that it produced an answer.
  return false;
}

}  // namespace quorvex::http
