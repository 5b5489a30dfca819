/*
 * Asks the register over HTTP about one NIP on one day and turns the JSON answer into a Subject.
 * LookUp drives the rest: RegisterBase yields the address, the answer is sorted into a result or
 * one of two exceptions, and SplitAddress fills the address fields. The environment is read again
 * at each lookup and no answer is kept.
 */
#include "apps/quorvex/whitelist/whitelist.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "platform/http/client.h"

namespace quorvex::whitelist {

namespace {

constexpr std::chrono::seconds kTimeout{10};

// Takes the host as RegisterBase's pattern captures it: without the port, with an IPv6 address
// still in brackets. Case counts, so "LOCALHOST" does not match.
bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

std::string text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string RegisterBase() {
  const char* configured = std::getenv("QUORVEX_WL_URL");
  std::string base = configured != nullptr && *configured != '\0' ? configured : kDefaultBase;
  while (base.ends_with("/")) base.pop_back();
  static const std::regex form(R"((https?)://(\[[0-9a-fA-F:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?(/[^?#\s]*)?)");
  std::smatch parts;
  if (!std::regex_match(base, parts, form)) throw RegisterUnavailable("unusable register address: " + base);
  if (parts[1] == "http" && !isLoopback(parts[2].str())) {
    throw RegisterUnavailable("the register is asked over https only: " + base);
  }
  return base;
}

void SplitAddress(const std::string& address, Subject& subject) {
  // The first group is greedy, so commas within the street stay there: "UL. DLUGA 5, LOK. 2,
  // 00-838 WARSZAWA" gives the street "UL. DLUGA 5, LOK. 2".
  static const std::regex form(R"(^(.*),\s*([0-9]{2}-[0-9]{3})\s+(.+)$)");
  std::smatch parts;
  if (std::regex_match(address, parts, form)) {
    subject.address1 = parts[1];
    subject.postcode = parts[2];
    subject.town = parts[3];
  } else {
    // Without a postcode the whole text is kept here; postcode and town stay as the caller had
    // them.
    subject.address1 = address;
  }
}

Subject LookUp(const std::string& nip, const models::CustomDate& date) {
  const std::string url = RegisterBase() + "/api/search/nip/" + nip + "?date=" + date.Text();
  http::ClientResponse response;
  try {
    response = http::Get(url, kTimeout);
  } catch (const http::ClientError& e) {
    throw RegisterUnavailable(e.what());
  }
  // Parsing without exceptions lets the status decide first: a 404 whose body is not JSON is still
  // NipNotFound.
  const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
  if (response.status == 404) throw NipNotFound();
  if (response.status != 200 || !body.is_object()) {
    const std::string message = body.is_object() ? text(body, "message") : std::string();
    throw RegisterUnavailable("the register answered " + std::to_string(response.status) +
                              (message.empty() ? "" : ": " + message));
  }
  const auto result = body.find("result");
  if (result == body.end() || !result->is_object())
    throw RegisterUnavailable("the register's answer has no result");
  const auto found = result->find("subject");
  // A 200 answer with a null or absent subject means the same as a 404.
  if (found == result->end() || !found->is_object()) throw NipNotFound();
  const nlohmann::json& s = *found;
  Subject subject;
  subject.name = text(s, "name");
  subject.vatStatus = text(s, "statusVat");
  const std::string working = text(s, "workingAddress");
  SplitAddress(working.empty() ? text(s, "residenceAddress") : working, subject);
  if (const auto accounts = s.find("accountNumbers"); accounts != s.end() && accounts->is_array()) {
    for (const auto& account : *accounts) {
      if (account.is_string()) subject.accounts.push_back(account.get<std::string>());
    }
  }
  return subject;
}

}  // namespace quorvex::whitelist
