/*
 * Runs blocking HTTP exchanges through libcurl's easy interface and returns status and body as a
 * ClientResponse. Each call makes its own handle, points libcurl's callbacks at local objects,
 * performs the transfer and then reads the status, so calls share only the one-time library setup.
 * SendSecure first puts the URL through IsSecureOrLoopback and also gathers response headers; Get
 * leaves them empty. Transfer failures surface as ClientError, while a status such as 404 is an
 * ordinary result.
 */
#include "platform/http/client.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace quorvex::http {

namespace {

constexpr size_t kMaxBody = 4 * 1024 * 1024;

// The body being read and how long it may grow.
struct Collected {
  std::string* body;
  size_t limit;
};

// A body may arrive in many pieces, so the running total is checked before appending. With
// 4,194,300 bytes held and a limit of 4,194,304, a piece of 4 fits and one of 5 is rejected whole.
size_t collect(char* data, size_t size, size_t count, void* out) {
  auto* into = static_cast<Collected*>(out);
  const size_t bytes = size * count;
  if (into->body->size() + bytes > into->limit) return 0;  // ends the transfer with an error
  into->body->append(data, bytes);
  return bytes;
}

// Called by libcurl once per header line, the status line and closing blank line included.
// "Content-Type: text/html" is stored as "content-type" and "text/html"; lowering the name here
// lets Header compare names exactly.
size_t collectHeader(char* data, size_t size, size_t count, void* out) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
  std::string_view line(data, size * count);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    if (line.rfind("HTTP/", 0) == 0) headers->clear();  // a new answer (after 100 Continue)
    return size * count;
  }
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  headers->emplace_back(std::move(name), std::string(value));
  return size * count;
}

void globalInit() {
  static std::once_flag global;
  // call_once also makes concurrent first callers wait until the setup has finished, so no handle
  // is created before it.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string ClientResponse::Header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return "";
}

bool IsSecureOrLoopback(std::string_view url) {
  if (url.rfind("https://", 0) == 0) return url.size() > 8;
  if (url.rfind("http://", 0) != 0) return false;
  std::string_view rest = url.substr(7);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  // An IPv6 literal has colons of its own, so it is taken from between its brackets: "[::1]:8080"
  // gives "::1".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

ClientResponse SendSecure(const ClientRequest& request) {
  if (!IsSecureOrLoopback(request.url))
    throw InsecureUrl("plain http is allowed only to this computer: " + request.url);
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw ClientError("cannot start an HTTP request");
  curl_slist* list = nullptr;
  for (const std::string& header : request.headers) list = curl_slist_append(list, header.c_str());
  // A name with no value tells libcurl to leave that header out, so a larger upload does not pause
  // for a 100 Continue reply.
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
  ClientResponse response;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Only request.url was checked, so a redirect comes back as its 3xx status instead of leading to
  // an unchecked address.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Quorvex");
  if (request.method == "POST" || request.method == "PUT") {
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until the
    // transfer ends. The explicit size lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  // POSTFIELDS alone makes the request a POST; for PUT this replaces the method word and keeps the
  // body.
  if (request.method != "GET" && request.method != "POST") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  Collected collected{&response.body, request.maxBody};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) throw ClientError(error[0] != '\0' ? error : curl_easy_strerror(code));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

ClientResponse Get(const std::string& url, std::chrono::milliseconds timeout) {
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw ClientError("cannot start an HTTP request");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Accept: application/json"), curl_slist_free_all);
  ClientResponse response;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Quorvex");
  Collected collected{&response.body, kMaxBody};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &collected);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) throw ClientError(error[0] != '\0' ? error : curl_easy_strerror(code));
  // libcurl writes a long through this pointer, so status must keep that type.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace quorvex::http
