#pragma once
// One HTTP exchange as the handlers see it: the request, the response being built, the path
// parameters, request-local values, and the hand-over to the next matching handler.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::http {

// An error that carries its own HTTP status and the message shown to the client.
// Any other exception escaping a handler is answered 500 "Internal Server Error".
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// Header fields with case-insensitive names, in the order they were added.
class Headers {
 public:
  // The first value of the field, or "" when absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the field by one.
  void Set(std::string_view name, std::string_view value);
  // Adds a value, keeping the existing ones.
  void Add(std::string_view name, std::string_view value);
  void Remove(std::string_view name);
  // Appends to a comma-separated field (Vary) unless the value is already there.
  void AppendList(std::string_view name, std::string_view value);
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

struct Request {
  std::string method;  // upper case: "GET", "POST", ...
  std::string target;  // as received: path and query
  std::string path;    // the path part of the target, not decoded
  std::string query;   // the raw query string, without "?"
  Headers headers;
  std::string body;
  unsigned short localPort = 0;  // the port this server listens on
};

// A response body: owned text, or a view of bytes kept alive by an owner (built-in files, caches).
class Body {
 public:
  std::string_view View() const { return view_ ? *view_ : std::string_view(owned_); }
  bool Empty() const { return View().empty(); }
  std::size_t Size() const { return View().size(); }
  void Set(std::string text) {
    owned_ = std::move(text);
    view_.reset();
    keep_.reset();
  }
  void SetView(std::string_view bytes, std::shared_ptr<const void> keep = nullptr) {
    owned_.clear();
    view_ = bytes;
    keep_ = std::move(keep);
  }
  void Clear() { Set({}); }

 private:
  std::string owned_;
  std::optional<std::string_view> view_;
  std::shared_ptr<const void> keep_;
};

struct Response {
  int status = 0;  // 0: not yet set (sent as 200)
  Headers headers;
  Body body;
  // Set by the static files: the bytes are immutable and keyed, so their compressed forms may be cached.
  std::string cacheKey;
  // The entity tag of the body when already known (cached compressed files); "" otherwise.
  std::string entityTag;
};

class Context;
using Handler = std::function<void(Context&)>;

// Drives one request through the ordered handler list; see Router.
class Chain {
 public:
  virtual ~Chain() = default;
  // Runs the next handler after `index` that matches the request; false when none is left.
  virtual bool RunFrom(Context& ctx, std::size_t index) = 0;
};

class Context {
 public:
  Context(Request& req, Response& res) : req_(req), res_(res) {}

  Request& Req() { return req_; }
  Response& Res() { return res_; }
  const std::string& Method() const { return req_.method; }
  const std::string& Path() const { return req_.path; }

  // A path parameter of the matched route (":id"), or "" when absent.
  std::string_view Param(std::string_view name) const;
  // A query parameter, URL-decoded; "" when absent.
  std::string Query(std::string_view name) const;
  // All query parameters in order, URL-decoded.
  std::vector<std::pair<std::string, std::string>> QueryAll() const;
  std::string_view Header(std::string_view name) const { return req_.headers.Get(name); }
  // The request's base address: scheme and host joined by "://".
  std::string BaseURL() const;

  Context& Status(int status) {
    res_.status = status;
    return *this;
  }
  void Set(std::string_view name, std::string_view value) { res_.headers.Set(name, value); }
  // A plain-text answer (the status is kept; 200 when unset).
  void SendString(std::string text);
  // A JSON answer with content type "application/json".
  void SendJSON(std::string json);
  // An answer with the given content type.
  void Send(std::string body, std::string_view contentType);

  // Hands the request on to the next matching handler; returns false when there is none.
  bool Next();

  // Request-local values shared by the handlers of one request.
  std::map<std::string, std::any, std::less<>>& Locals() { return locals_; }

  // Used by the router while dispatching.
  void Bind(Chain* chain, std::size_t index) {
    chain_ = chain;
    index_ = index;
  }
  std::size_t Index() const { return index_; }
  void SetParams(std::vector<std::pair<std::string, std::string>> params) { params_ = std::move(params); }

 private:
  Request& req_;
  Response& res_;
  Chain* chain_ = nullptr;
  std::size_t index_ = 0;
  std::vector<std::pair<std::string, std::string>> params_;
  std::map<std::string, std::any, std::less<>> locals_;
};

// Decodes %XX escapes, and "+" as a blank when formPlus is set.
std::string URLDecode(std::string_view text, bool formPlus);

}  // namespace quorvex::http
