/*
 * Implements how handlers read a request and build a response: header lookup without regard to
 * case, path and query parameters, and a body set with its type. A Context refers to the Request
 * and Response it was given, so what one handler writes is there for the next, and Next passes
 * control on through the bound Chain. Lookups that find nothing give empty text, not an error.
 */
#include "platform/http/context.h"

#include <algorithm>
#include <cctype>

namespace quorvex::http {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The size test must come first, because std::equal reads b for the full length of a. The casts
  // keep bytes above 127 valid for tolower, which must not be given arbitrary negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (EqualsIgnoreCase(k, name)) return v;
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return EqualsIgnoreCase(f.first, name); });
}

void Headers::Set(std::string_view name, std::string_view value) {
  // Existing fields of that name go first, so the new one lands at the end; value must not be a
  // view of the text removed here.
  Remove(name);
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return EqualsIgnoreCase(f.first, name); });
}

// A Vary of "Origin" becomes "Origin, Cookie" when "Cookie" is added, and adding "cookie" again
// changes nothing. Only the first field of that name is searched and extended.
void Headers::AppendList(std::string_view name, std::string_view value) {
  for (auto& [k, v] : fields_) {
    if (!EqualsIgnoreCase(k, name)) continue;
    size_t pos = 0;
    while (pos <= v.size()) {
      size_t comma = v.find(',', pos);
      if (comma == std::string::npos) comma = v.size();
      std::string_view item(v.data() + pos, comma - pos);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      if (EqualsIgnoreCase(item, value)) return;
      pos = comma + 1;
    }
    v += ", ";
    v += value;
    return;
  }
  Add(name, value);
}

std::string URLDecode(std::string_view text, bool formPlus) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must exist and be hex, otherwise the '%' stays as text: "%41" gives 4 * 16 + 1 =
    // 65, 'A', while "%4" is kept. Output is not decoded again, so "%2541" gives "%41".
    if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else if (c == '+' && formPlus) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string_view Context::Param(std::string_view name) const {
  for (const auto& [k, v] : params_)
    if (k == name) return v;
  return {};
}

// Splitting comes before decoding, so an escaped '&' or '=' stays inside its value. "a=1&&b&c=x=y"
// gives a with "1", b with "" and c with "x=y".
std::vector<std::pair<std::string, std::string>> Context::QueryAll() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string_view q = req_.query;
  size_t pos = 0;
  while (pos < q.size()) {
    size_t amp = q.find('&', pos);
    if (amp == std::string_view::npos) amp = q.size();
    std::string_view pair = q.substr(pos, amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string_view key = pair.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      out.emplace_back(URLDecode(key, true), URLDecode(value, true));
    }
    pos = amp + 1;
  }
  return out;
}

// Parses the whole query on each call; when a name is repeated, the first value wins.
std::string Context::Query(std::string_view name) const {
  for (auto& [k, v] : QueryAll())
    if (k == name) return v;
  return {};
}

std::string Context::BaseURL() const { return "http://" + std::string(req_.headers.Get("Host")); }

void Context::SendString(std::string text) { Send(std::move(text), "text/plain; charset=utf-8"); }

void Context::SendJSON(std::string json) { Send(std::move(json), "application/json"); }

void Context::Send(std::string body, std::string_view contentType) {
  res_.headers.Set("Content-Type", contentType);
  res_.body.Set(std::move(body));
}

// Without a bound chain this is false. The search starts one past the bound index, beyond the
// current handler.
bool Context::Next() { return chain_ && chain_->RunFrom(*this, index_ + 1); }

}  // namespace quorvex::http
