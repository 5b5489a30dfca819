#include "platform/storage/record_json.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>

namespace quorvex::storage::json_detail {

std::string FloatText(float value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::string FloatText(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::string Describe(const nlohmann::json& j) {
  if (j.is_number()) return "number";
  return j.type_name();
}

bool ParseBool(const std::string& text, bool& out) {
  if (text == "true") {
    out = true;
  } else if (text == "false") {
    out = false;
  } else {
    return false;
  }
  return true;
}

namespace {

// A JSON number literal: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view t, bool allowFraction) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  if (t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  }
  if (allowFraction && i < t.size() && t[i] == '.') {
    ++i;
    size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == start) return false;
  }
  if (allowFraction && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == start) return false;
  }
  return i == t.size();
}

}  // namespace

bool ParseInt(const std::string& text, int64_t& out) {
  if (!isJsonNumber(text, false)) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseUint(const std::string& text, uint64_t& out) {
  if (!isJsonNumber(text, false) || text[0] == '-') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseFloat(const std::string& text, float& out) {
  if (!isJsonNumber(text, true)) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseFloat(const std::string& text, double& out) {
  if (!isJsonNumber(text, true)) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

void Refuse(std::string_view key, std::string_view want, const nlohmann::json& got, std::string_view kind) {
  // Arrays and objects are named, never dumped: a deep one would make a long (and slow) message.
  std::string shown = got.is_structured()
                          ? std::string()
                          : got.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (shown.size() > 64) shown = shown.substr(0, 64) + "...";
  throw JsonError(fmt::format("json: field \"{}\" must be {}, got {}{}{}", key, want, Describe(got),
                              shown.empty() ? "" : " ", shown),
                  std::string(kind));
}

double FiniteNumber(std::string_view key, const nlohmann::json& j) {
  const double value = j.get<double>();
  if (!std::isfinite(value) || std::abs(value) >= kLargestNumber) {
    Refuse(key, fmt::format("a finite number below {:g} in magnitude", kLargestNumber), j, "numeric");
  }
  return value;
}

const nlohmann::json* FindKey(const nlohmann::json& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& candidate = it.key();
    if (candidate.size() != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(candidate[i])) ==
             std::tolower(static_cast<unsigned char>(key[i]));
    }
    if (same) return &*it;
  }
  return nullptr;
}

}  // namespace quorvex::storage::json_detail
