/*
 * Builds the handlers that wrap the routes of the local server: work before ctx.Next() checks the
 * request or sets headers, work after it changes the finished answer. StaticFiles leaves a cache
 * key and an entity tag on the response, Compress reads the key, swaps the body and replaces the
 * tag, and ETag turns the tag into a header or a 304. ETag therefore has to be installed ahead of
 * Compress, so that its second half runs last. Two process-wide maps, each with its own shared
 * mutex, keep the tags and compressed bytes of static files.
 */
#include "platform/http/middleware.h"

#include <boost/crc.hpp>
#include <charconv>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/http/compression.h"

namespace quorvex::http {
namespace {

std::string ownOrigin(const Request& req) { return "http://127.0.0.1:" + std::to_string(req.localPort); }

bool isOwnOrigin(std::string_view origin, unsigned short port) {
  std::string p = std::to_string(port);
  return EqualsIgnoreCase(origin, "http://127.0.0.1:" + p) ||
         EqualsIgnoreCase(origin, "http://localhost:" + p);
}

bool isOwnHost(std::string_view host, unsigned short port) {
  std::string p = std::to_string(port);
  return EqualsIgnoreCase(host, "127.0.0.1:" + p) || EqualsIgnoreCase(host, "localhost:" + p);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The PDF test has to come before the list, since "application/" would accept it. That prefix also
// lets through application/wasm and application/octet-stream, while image/png matches nothing and
// is sent as it is.
bool compressibleType(std::string_view type) {
  if (type.empty()) return true;                          // sent as text/plain
  if (startsWith(type, "application/pdf")) return false;  // its streams are compressed already
  for (std::string_view p : {"text/", "application/", "image/svg", "image/x-icon", "font/", "multipart/"})
    if (startsWith(type, p)) return true;
  return false;
}

// Cache of compressed built-in files: (file, coding) → compressed bytes and their entity tag.
struct Compressed {
  std::string body;
  std::string tag;
};
// Guards cache. Entries are never erased or altered once inserted, so a reader may go on using one
// after releasing the lock.
std::shared_mutex cacheMutex;
std::unordered_map<std::string, std::shared_ptr<const Compressed>> cache;

// Entity tags of built-in files as stored (they never change while the program runs): file → tag.
std::shared_mutex tagMutex;
std::unordered_map<std::string, std::string> tags;

}  // namespace

// Defined below: the entity tag of the bytes.
std::string EntityTag(std::string_view body);

namespace {

// The CRC runs without a lock, so two threads may both compute the tag of a new key; emplace keeps
// the first, and both get that one. The tag is returned as a copy, so nothing refers to the map
// after unlocking.
std::string builtInTag(const std::string& key, std::string_view body) {
  {
    std::shared_lock lock(tagMutex);
    if (auto it = tags.find(key); it != tags.end()) return it->second;
  }
  std::string tag = EntityTag(body);
  std::unique_lock lock(tagMutex);
  return tags.emplace(key, std::move(tag)).first->second;
}

}  // namespace

// Boost takes the polynomial unreflected: 0x814141AB is 0xD5828281 with its bits in reverse order.
// Both numbers are written in decimal, and an empty body gives "0-0".
std::string EntityTag(std::string_view body) {
  boost::crc_optimal<32, 0x814141AB, 0xFFFFFFFF, 0xFFFFFFFF, true, true> crc;
  crc.process_bytes(body.data(), body.size());
  return "\"" + std::to_string(body.size()) + "-" + std::to_string(crc.checksum()) + "\"";
}

Handler LocalOnly() {
  return [](Context& ctx) {
    auto& req = ctx.Req();
    if (!isOwnHost(req.headers.Get("Host"), req.localPort)) throw HttpError(403, "Forbidden");
    if (req.method != "GET" && req.method != "HEAD" && req.headers.Has("Origin") &&
        !isOwnOrigin(req.headers.Get("Origin"), req.localPort)) {
      throw HttpError(403, "Forbidden");
    }
    ctx.Next();
  };
}

Handler ETag() {
  return [](Context& ctx) {
    ctx.Next();
    auto& res = ctx.Res();
    // A status of 0 counts as 200 here, and an answer that already has an ETag header is left
    // alone.
    if ((res.status != 0 && res.status != 200) || res.body.Empty() || res.headers.Has("ETag")) return;
    std::string tag = res.entityTag.empty() ? EntityTag(res.body.View()) : res.entityTag;
    std::string_view match = ctx.Header("If-None-Match");
    // The tag includes its quotes, so searching a list such as "12-34", "7-8" cannot hit the
    // middle of a longer tag. A header that starts with W/ must equal the tag after those two
    // characters.
    bool hit = startsWith(match, "W/") ? match.substr(2) == tag : match.find(tag) != std::string_view::npos;
    if (hit) {
      res.body.Clear();
      res.status = 304;
      return;
    }
    res.headers.Set("ETag", tag);
  };
}

Handler CORS() {
  return [](Context& ctx) {
    auto& req = ctx.Req();
    auto& res = ctx.Res();
    std::string_view origin = req.headers.Get("Origin");
    std::string allow = isOwnOrigin(origin, req.localPort) ? std::string(origin) : ownOrigin(req);
    if (req.method != "OPTIONS") {
      res.headers.AppendList("Vary", "Origin");
      res.headers.Set("Access-Control-Allow-Origin", allow);
      ctx.Next();
      return;
    }
    res.headers.AppendList("Vary", "Origin");
    res.headers.AppendList("Vary", "Access-Control-Request-Method");
    res.headers.AppendList("Vary", "Access-Control-Request-Headers");
    res.headers.Set("Access-Control-Allow-Origin", allow);
    res.headers.Set("Access-Control-Allow-Methods", "GET,POST,HEAD,PUT,DELETE,PATCH");
    res.headers.Set("Access-Control-Allow-Headers", "Origin,Content-Type,Accept");
    res.status = 204;
    res.body.Clear();
  };
}

Handler SecurityHeaders() {
  return [](Context& ctx) {
    auto& h = ctx.Res().headers;
    h.Set("X-XSS-Protection", "1; mode=block");
    h.Set("X-Content-Type-Options", "nosniff");
    h.Set("X-Frame-Options", "SAMEORIGIN");
    ctx.Next();
  };
}

Handler Compress() {
  return [](Context& ctx) {
    ctx.Next();
    auto& res = ctx.Res();
    if (res.status == 204 || res.status == 304 || res.body.Empty() || res.headers.Has("Content-Encoding"))
      return;
    if (!compressibleType(res.headers.Get("Content-Type"))) return;
    bool isStatic = !res.cacheKey.empty();
    if (!isStatic && res.body.Size() < 200) return;
    Coding coding = ChooseCoding(ctx.Header("Accept-Encoding"));
    if (coding == Coding::Identity) return;
    res.headers.AppendList("Vary", "Accept-Encoding");
    res.headers.Set("Content-Encoding", CodingName(coding));
    if (!isStatic) {
      res.body.Set(CompressBody(res.body.View(), coding));
      return;
    }
    std::string key = res.cacheKey + "|" + CodingName(coding);
    std::shared_ptr<const Compressed> entry;
    {
      std::shared_lock lock(cacheMutex);
      if (auto it = cache.find(key); it != cache.end()) entry = it->second;
    }
    // Compression happens outside the lock so that other requests are not held up. If two threads
    // make the same entry, emplace keeps the first and both answer with that one.
    if (!entry) {
      auto made = std::make_shared<Compressed>();
      made->body = CompressBody(res.body.View(), coding);
      made->tag = EntityTag(made->body);
      std::unique_lock lock(cacheMutex);
      entry = cache.emplace(key, std::move(made)).first->second;
    }
    // The shared entry is passed along with the view of its bytes. The tag is now that of the
    // compressed bytes, so the codings of one file are tagged separately.
    res.body.SetView(entry->body, entry);
    res.entityTag = entry->tag;
  };
}

Handler StaticFiles(std::string prefix, fs::ReadOnlyTree tree) {
  return [prefix = std::move(prefix), tree = std::move(tree)](Context& ctx) {
    auto& req = ctx.Req();
    if (req.method != "GET" && req.method != "HEAD") {
      ctx.Next();
      return;
    }
    // The prefix is cut off by length without being compared, so the handler must be installed
    // under that same prefix. With "/static", "/static/css/a.css" becomes "/css/a.css"; min keeps
    // substr from throwing on a shorter path.
    std::string path = req.path.substr(std::min(prefix.size(), req.path.size()));
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto clean = fs::CleanRelative(path);
    if (clean && tree.IsDir(*clean)) {
      // An index page gets no cache key, so Compress treats it as a dynamic body with the 200-byte
      // minimum, and its tag is computed per request.
      if (auto index = tree.Find(*clean + "/index.html")) {
        ctx.Res().body.SetView(*index);
        ctx.Res().headers.Set("Content-Type", "text/html; charset=utf-8");
        ctx.Res().status = 200;
        return;
      }
      throw HttpError(403, "Forbidden");
    }
    auto file = clean ? tree.Find(*clean) : std::nullopt;
    if (!file) {
      ctx.Res().status = 404;
      ctx.Next();
      return;
    }
    auto& res = ctx.Res();
    res.status = 200;
    res.headers.Set("Content-Type", ContentTypeOf(*clean));
    res.body.SetView(*file);
    res.cacheKey = tree.Root() + "/" + *clean;
    res.entityTag = builtInTag(res.cacheKey, *file);
  };
}

std::string ContentTypeOf(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".js", "text/javascript"},  {".mjs", "text/javascript"},  {".css", "text/css"},
      {".png", "image/png"},       {".ico", "image/x-icon"},     {".txt", "text/plain"},
      {".html", "text/html"},      {".htm", "text/html"},        {".json", "application/json"},
      {".svg", "image/svg+xml"},   {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},       {".webp", "image/webp"},      {".woff", "font/woff"},
      {".woff2", "font/woff2"},    {".ttf", "font/ttf"},         {".xml", "application/xml"},
      {".pdf", "application/pdf"}, {".map", "application/json"}, {".wasm", "application/wasm"},
  };
  // The extension starts at the last dot of the last path segment: "app.js.map" gives ".map", and
  // "v1.2/readme" has none.
  auto slash = name.rfind('/');
  auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = base.substr(dot);
    for (const auto& [e, t] : types)
      if (EqualsIgnoreCase(e, ext)) return std::string(t);
  }
  return "application/octet-stream";
}

}  // namespace quorvex::http
