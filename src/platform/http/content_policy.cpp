/*
 * Builds a Content-Security-Policy for HTML answers by scanning the finished markup. The handler
 * lets the later handlers run, then gives the body to PagePolicy, which walks it tag by tag,
 * gathers hashes of inline scripts and event handlers in one set and lists them in script-src. The
 * hashes cover exact text, so a script changed afterwards no longer matches.
 */
#include "platform/http/content_policy.h"

#include <set>

#include "platform/crypto/crypto.h"

namespace quorvex::http {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The position of needle in text from `from` on, letters compared without case; npos when none.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  // needle must already be in lower case, since only text is folded.
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string hashSource(std::string_view content) {
  return "'sha256-" + crypto::Base64(crypto::Sha256(content)) + "'";
}

// Adds the hashes of the inline event handlers (on...="...") of one tag's attributes.
void addHandlers(std::string_view tag, std::set<std::string>& hashes) {
  // With the o of onclick="go()" at 3, k stops at the '=' at 10 and the closing quote is at 16, so
  // the 16 - 10 - 2 = 4 characters from 12, go(), are hashed.
  for (std::size_t i = 1; i + 3 < tag.size(); ++i) {
    const char before = tag[i - 1];
    if (!(before == ' ' || before == '\t' || before == '\n' || before == '\r')) continue;
    if (lower(tag[i]) != 'o' || lower(tag[i + 1]) != 'n') continue;
    std::size_t k = i + 2;
    while (k < tag.size() && lower(tag[k]) >= 'a' && lower(tag[k]) <= 'z') ++k;
    if (k == i + 2 || k + 1 >= tag.size() || tag[k] != '=' || (tag[k + 1] != '"' && tag[k + 1] != '\''))
      continue;
    const char quote = tag[k + 1];
    const std::size_t end = tag.find(quote, k + 2);
    if (end == std::string_view::npos) return;
    hashes.insert(hashSource(tag.substr(k + 2, end - k - 2)));
    i = end;
  }
}

}  // namespace

std::string PagePolicy(std::string_view html) {
  // The set drops repeated snippets and keeps them sorted, so the same page yields the same
  // header.
  std::set<std::string> hashes;
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string_view::npos;) {
    const std::size_t close = html.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view tag = html.substr(at, close - at);
    addHandlers(tag, hashes);
    const bool script = findNoCase(tag, "<script", 0) == 0 &&
                        (tag.size() == 7 || tag[7] == ' ' || tag[7] == '\t' || tag[7] == '\n');
    at = close + 1;
    if (!script) continue;
    const std::size_t end = findNoCase(html, "</script", at);
    if (end == std::string_view::npos) break;
    if (findNoCase(tag, " src=", 0) == std::string_view::npos)
      hashes.insert(hashSource(html.substr(at, end - at)));
    // Jumping to the end tag keeps a '<' in script text, as in i<n, from being read as a tag.
    at = end;
  }
  std::string scripts = "'self' 'unsafe-eval'";
  // Plain hashes cover script elements only; this keyword extends them to event handlers.
  if (!hashes.empty()) scripts += " 'unsafe-hashes'";
  for (const std::string& hash : hashes) scripts += " " + hash;
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "connect-src 'self'; frame-src 'self' blob:; worker-src 'self' blob:; object-src 'none'; "
         "base-uri 'none'; form-action 'self'; frame-ancestors 'self'";
}

Handler ContentSecurityPolicy() {
  return [](Context& ctx) {
    ctx.Next();
    auto& res = ctx.Res();
    const std::string_view type = res.headers.Get("Content-Type");
    // Nine characters are compared so that a charset suffix still matches. An encoded body is left
    // alone, as its bytes are no longer markup to scan.
    if (type.substr(0, 9) != "text/html" || res.headers.Has("Content-Encoding")) return;
    res.headers.Set("Content-Security-Policy", PagePolicy(res.body.View()));
  };
}

}  // namespace quorvex::http
