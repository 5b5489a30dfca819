/*
 * Makes the secret of one run and decides whether a request carries it. NewSessionSecret turns
 * random bytes into text; ShowsSecret looks for that text in the Authorization and Cookie headers,
 * and both lookups end in SameSecret. RequireSecret wraps the check as a handler that either
 * passes control on with Next or throws a 401 for the error handler to answer. That handler owns
 * its copies of the secret and the open paths.
 */
#include "platform/http/session_secret.h"

#include <algorithm>
#include <stdexcept>

#include "platform/crypto/crypto.h"

namespace quorvex::http {
namespace {

constexpr std::size_t kSecretBytes = 32;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a Cookie header holds name=value with the secret; every pair of that name is tried.
bool cookieHolds(std::string_view header, std::string_view name, std::string_view secret) {
  bool found = false;
  while (!header.empty()) {
    std::size_t end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    // Moves on before the checks below, so that their continue cannot loop on the same pair;
    // without a further ';' the header becomes empty and ends the loop.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || trim(pair.substr(0, equals)) != name) continue;
    std::string_view value = trim(pair.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    found = SameSecret(value, secret) || found;
  }
  return found;
}

bool bearerHolds(std::string_view header, std::string_view secret) {
  // Trimmed first, a header of just "Bearer " shrinks to six characters and fails the length
  // check.
  header = trim(header);
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() < kScheme.size() || !EqualsIgnoreCase(header.substr(0, kScheme.size()), kScheme))
    return false;
  return SameSecret(trim(header.substr(kScheme.size())), secret);
}

}  // namespace

std::string NewSessionSecret() {
  std::string bytes;
  try {
    bytes = crypto::RandomBytes(kSecretBytes);
  } catch (const crypto::CryptoError&) {
    throw std::runtime_error("no random bytes for the session secret");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  crypto::Wipe(bytes);
  return text;
}

// An empty text never matches, not even another empty one, so a blank cookie or bearer value shows
// nothing.
bool SameSecret(std::string_view a, std::string_view b) {
  // The length of the secret is no secret; the bytes are compared in constant time.
  return !a.empty() && crypto::ConstantTimeEqual(a, b);
}

std::string SecretCookieName(unsigned short port) { return "quorvex_" + std::to_string(port); }

// Reads only the headers and localPort: the server also asks with a request that has nothing else
// filled in, before the body is read.
bool ShowsSecret(const Request& request, std::string_view secret) {
  const std::string cookieName = SecretCookieName(request.localPort);
  bool shown = false;
  for (const auto& [name, value] : request.headers.All()) {
    if (EqualsIgnoreCase(name, "Authorization")) shown = bearerHolds(value, secret) || shown;
    if (EqualsIgnoreCase(name, "Cookie")) shown = cookieHolds(value, cookieName, secret) || shown;
  }
  return shown;
}

Handler RequireSecret(std::string secret, std::vector<std::string> openPaths) {
  return [secret = std::move(secret), openPaths = std::move(openPaths)](Context& ctx) {
    const Request& req = ctx.Req();
    // Exact match on the path without its query: "/a" does not open "/a/".
    if (std::find(openPaths.begin(), openPaths.end(), req.path) != openPaths.end()) {
      ctx.Next();
      return;
    }
    if (!ShowsSecret(req, secret)) {
      ctx.Res().headers.Set("WWW-Authenticate", "Bearer");
      throw HttpError(401, "Unauthorized");
    }
    ctx.Next();
  };
}

}  // namespace quorvex::http
