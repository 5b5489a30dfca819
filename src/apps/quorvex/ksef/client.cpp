/*
 * Talks to the KSeF service: logs in with a token or a certificate, sends encrypted invoices in
 * online sessions, asks for their state and fetches invoices and export packages. Authorized
 * requests go through call(), which logs in when needed, renews the access token once after a 401
 * and turns refusals into KsefCallError; the login steps use raw() directly. Tokens and KSeF's
 * public keys are cached in the object, and nothing here locks them, so calls on one client must
 * not overlap.
 */
#include "apps/quorvex/ksef/client.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "platform/crypto/crypto.h"
#include "platform/crypto/xades.h"
#include "platform/http/client.h"

namespace quorvex::ksef {

namespace {

using nlohmann::json;
using Kind = KsefCallError::Kind;

// Parsing without exceptions lets a malformed body surface as KsefCallError, like the client's
// other failures. Valid JSON of an unexpected shape still passes.
json parse(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) throw KsefCallError(Kind::Server, "KSeF odpowiedział nieczytelnie");
  return j;
}

// A missing key, a null, a value of another type or a j that is no object all give "", because
// find() on a non-object returns end(). An empty string therefore means absent to the code below.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

InvoiceStatus statusOf(const json& j) {
  InvoiceStatus s;
  s.referenceNumber = text(j, "referenceNumber");
  s.invoiceHash = text(j, "invoiceHash");
  s.ksefNumber = text(j, "ksefNumber");
  if (auto st = j.find("status"); st != j.end() && st->is_object()) {
    // A status object without a code counts as 0, which authenticate() takes for a rejection
    // because it is none of the codes tested there.
    s.code = st->value("code", 0);
    s.description = text(*st, "description");
    if (auto d = st->find("details"); d != st->end() && d->is_array()) {
      for (const json& detail : *d) {
        if (detail.is_string()) s.details.push_back(detail.get<std::string>());
      }
    }
    if (auto e = st->find("extensions"); e != st->end() && e->is_object()) {
      s.originalKsefNumber = text(*e, "originalKsefNumber");
    }
  }
  return s;
}

}  // namespace

// Builds the document that startWithCertificate() signs; pugixml escapes the values on saving.
std::string AuthTokenRequest(std::string_view challenge, std::string_view nip,
                             std::string_view subjectIdentifierType) {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node request = doc.append_child("AuthTokenRequest");
  request.append_attribute("xmlns") = "http://ksef.mf.gov.pl/auth/token/2.0";
  auto add = [](pugi::xml_node parent, const char* name, std::string_view value) {
    // The view may lack the terminating null that set() needs, hence the copy.
    parent.append_child(name).text().set(std::string(value).c_str());
  };
  add(request, "Challenge", challenge);
  add(request.append_child("ContextIdentifier"), "Nip", nip);
  add(request, "SubjectIdentifierType", subjectIdentifierType);
  std::ostringstream out;
  // The raw format adds no indentation or line breaks, so no whitespace between elements enters
  // the signed text.
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// Finds an error's code and text in the several shapes of KSeF's answers, the most detailed first.
// A body that is not a JSON object gives 0 and "", and call() then falls back to the HTTP status.
std::pair<int, std::string> KsefErrorOf(std::string_view body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {0, ""};
  if (auto e = j.find("exception"); e != j.end() && e->is_object()) {
    if (auto list = e->find("exceptionDetailList"); list != e->end() && list->is_array() && !list->empty()) {
      const json& first = list->front();
      std::string description = text(first, "exceptionDescription");
      // With the description "A" and the details ["b", "c"] the result is "A; b; c".
      if (auto d = first.find("details"); d != first.end() && d->is_array()) {
        for (const json& detail : *d) {
          if (detail.is_string()) description += "; " + detail.get<std::string>();
        }
      }
      return {first.value("exceptionCode", 0), description};
    }
  }
  if (auto errors = j.find("errors"); errors != j.end() && errors->is_array() && !errors->empty()) {
    return {errors->front().value("code", 0), text(errors->front(), "description")};
  }
  // The object form must be tried before the plain one below: value("status", 0) throws when
  // status is an object.
  if (auto st = j.find("status"); st != j.end() && st->is_object())
    return {st->value("code", 0), text(*st, "description")};
  return {j.value("status", 0), text(j, "detail").empty() ? text(j, "title") : text(j, "detail")};
}

// Nothing is sent on construction; the login waits for the first authorized call. Leaving
// certificate_ empty is what makes authenticate() choose the token, while the other constructor
// makes it sign a request.
KsefClient::KsefClient(std::string apiBase, std::string nip, std::string token,
                       std::chrono::milliseconds timeout)
    : apiBase_(std::move(apiBase)), nip_(std::move(nip)), token_(std::move(token)), timeout_(timeout) {}

KsefClient::KsefClient(std::string apiBase, std::string nip, CertificateCredential certificate,
                       std::chrono::milliseconds timeout)
    : apiBase_(std::move(apiBase)),
      nip_(std::move(nip)),
      certificate_(std::move(certificate)),
      timeout_(timeout) {}

// One exchange, with no login and no retry. Transport failures, 429 and 5xx are thrown here on
// behalf of its callers; other statuses, 401 and 404 among them, are returned for the caller to
// judge.
KsefClient::Answer KsefClient::raw(const std::string& method, const std::string& path,
                                   const std::string& body, const std::string& bearer,
                                   const std::string& accept, const std::string& contentType) {
  http::ClientRequest request;
  request.method = method;
  request.url = apiBase_ + path;
  request.body = body;
  request.timeout = timeout_;
  request.headers = {"Accept: " + accept};
  if (method == "POST") request.headers.push_back("Content-Type: " + contentType);
  if (!bearer.empty()) request.headers.push_back("Authorization: Bearer " + bearer);
  http::ClientResponse response;
  try {
    response = http::SendSecure(request);
  } catch (const http::ClientError& e) {
    throw KsefCallError(Kind::Network, std::string("brak połączenia z KSeF: ") + e.what());
  }
  if (response.status == 429) {
    // A Retry-After of 30 gives 30 seconds and 0 is raised to 1; an empty value or a date makes
    // stol throw, which leaves 1 second.
    long seconds = 1;
    try {
      seconds = std::max(1L, std::stol(response.Header("retry-after")));
    } catch (const std::exception&) {
    }
    throw KsefCallError(Kind::Throttled, "KSeF: zbyt wiele żądań (429)", 429, std::chrono::seconds(seconds));
  }
  if (response.status >= 500) {
    throw KsefCallError(Kind::Server, fmt::format("KSeF: błąd serwera ({})", response.status),
                        static_cast<int>(response.status));
  }
  return {response.status, std::move(response.body), response.Header("x-ms-meta-hash")};
}

KsefClient::Answer KsefClient::call(const std::string& method, const std::string& path,
                                    const std::string& body, bool authorized, const std::string& accept) {
  if (authorized) Authenticate();
  Answer answer = raw(method, path, body, authorized ? accessToken_ : "", accept);
  // The token is no longer accepted: it is dropped, renewed with the refresh token or, failing
  // that, by a full login, and the request is repeated once. A second 401 falls through to
  // AuthRejected below, so there is no loop.
  if (authorized && answer.status == 401) {
    accessToken_.clear();
    if (!refresh()) authenticate();
    answer = raw(method, path, body, accessToken_, accept);
  }
  if (answer.status >= 200 && answer.status < 300) return answer;
  // KSeF's own code goes before the HTTP status in the errors below, because OpenSession() and
  // StartExport() look for 21470 in them.
  auto [code, description] = KsefErrorOf(answer.body);
  if (answer.status == 401 || answer.status == 403) {
    throw KsefCallError(Kind::AuthRejected,
                        fmt::format("KSeF odmówił dostępu ({}): {}", answer.status, description),
                        code ? code : static_cast<int>(answer.status));
  }
  throw KsefCallError(Kind::Refused,
                      description.empty() ? fmt::format("KSeF odmówił ({})", answer.status)
                                          : fmt::format("{}: {}", code ? code : answer.status, description),
                      code ? code : static_cast<int>(answer.status));
}

// Returns KSeF's public key for one usage from a cache of two, reread after 24 hours, on request
// or when either is missing. The reference points into that cache and holds only until the next
// reread.
const KsefClient::Certificate& KsefClient::certificate(std::string_view usage, bool refresh) {
  const auto now = std::chrono::system_clock::now();
  if (refresh || !tokenKey_ || !symmetricKey_ || now - keysRead_ > std::chrono::hours(24)) {
    Answer answer = raw("GET", "/security/public-key-certificates", "", "", "application/json");
    if (answer.status != 200)
      throw KsefCallError(Kind::Refused, "KSeF nie podał kluczy publicznych",
                          static_cast<int>(answer.status));
    json list = parse(answer.body);
    // Both are dropped before the list is gone through, so a key KSeF no longer lists cannot
    // linger; if either is not found again, the next call rereads the list.
    tokenKey_.reset();
    symmetricKey_.reset();
    std::string tokenFrom;
    std::string symmetricFrom;
    for (const json& entry : list.is_array() ? list : json::array()) {
      // ISO timestamps of one form compare as text.
      const std::string from = text(entry, "validFrom");
      const std::string to = text(entry, "validTo");
      // UTC, cut to the second and without a zone: a validTo of "2026-03-01T00:00:00Z" sorts
      // before "2026-03-02T08:00:00", so that key is skipped.
      const std::string nowText =
          fmt::format("{:%Y-%m-%dT%H:%M:%S}", std::chrono::floor<std::chrono::seconds>(now));
      if (!to.empty() && to < nowText) continue;
      if (!from.empty() && from > nowText) continue;
      Certificate cert;
      try {
        cert.der = crypto::FromBase64(text(entry, "certificate"));
      } catch (const crypto::CryptoError&) {
        continue;
      }
      cert.publicKeyId = text(entry, "publicKeyId");
      // When KSeF gives no identifier, the Base64 SHA-256 of the certificate's public key info
      // takes its place.
      if (cert.publicKeyId.empty())
        cert.publicKeyId = crypto::Base64(crypto::Sha256(crypto::PublicKeyInfo(cert.der)));
      for (const json& u : entry.value("usage", json::array())) {
        // Among the valid keys of one usage the latest start wins: of starts in January and June,
        // June's is taken whatever the order of the list. One certificate may serve both usages.
        if (u == "KsefTokenEncryption" && (!tokenKey_ || from > tokenFrom)) {
          tokenKey_ = cert;
          tokenFrom = from;
        }
        if (u == "SymmetricKeyEncryption" && (!symmetricKey_ || from > symmetricFrom)) {
          symmetricKey_ = cert;
          symmetricFrom = from;
        }
      }
    }
    if (!tokenKey_ || !symmetricKey_)
      throw KsefCallError(Kind::Server, "KSeF nie podał ważnego klucza publicznego");
    keysRead_ = now;
  }
  return usage == "KsefTokenEncryption" ? *tokenKey_ : *symmetricKey_;
}

// Returns at once when a token is held. Its age is not checked, since call() handles expiry by the
// 401 it brings.
void KsefClient::Authenticate() {
  if (!accessToken_.empty()) return;
  if (!refresh()) authenticate();
}

std::pair<std::string, std::string> KsefClient::startWithToken() {
  // Two rounds at most: after 21470 the second rereads the keys and takes a fresh challenge, and a
  // refusal then throws.
  for (int attempt = 0;; ++attempt) {
    const Certificate& key = certificate("KsefTokenEncryption", attempt > 0);
    Answer challenge = raw("POST", "/auth/challenge", "", "", "application/json");
    if (challenge.status != 200)
      throw KsefCallError(Kind::Refused, "KSeF nie wydał wyzwania", static_cast<int>(challenge.status));
    json c = parse(challenge.body);
    // The challenge's timestamp is encrypted together with the token, in the form
    // "token|1767225600000", which ties the ciphertext to this challenge.
    const std::string plain = fmt::format("{}|{}", token_, c.value("timestampMs", int64_t{0}));
    json body = {{"challenge", text(c, "challenge")},
                 {"contextIdentifier", {{"type", "Nip"}, {"value", nip_}}},
                 {"encryptedToken", crypto::Base64(crypto::RsaOaepEncrypt(key.der, plain))},
                 {"publicKeyId", key.publicKeyId},
                 {"authorizationPolicy", nullptr}};
    Answer init = raw("POST", "/auth/ksef-token", body.dump(), "", "application/json");
    if (init.status == 202 || init.status == 200) {
      json i = parse(init.body);
      return {text(i, "referenceNumber"),
              i.contains("authenticationToken") ? text(i["authenticationToken"], "token") : ""};
    }
    auto [code, description] = KsefErrorOf(init.body);
    if (code == 21470 && attempt == 0) continue;  // KSeF changed its key: read the keys again
    throw KsefCallError(Kind::AuthRejected, fmt::format("KSeF odrzucił token ({}): {}", code, description),
                        code);
  }
}

// This way encrypts nothing for KSeF, so it needs no public key and no second round. It returns
// the same pair as startWithToken(): the login's reference and the temporary token for polling and
// redeeming.
std::pair<std::string, std::string> KsefClient::startWithCertificate() {
  Answer challenge = raw("POST", "/auth/challenge", "", "", "application/json");
  if (challenge.status != 200)
    throw KsefCallError(Kind::Refused, "KSeF nie wydał wyzwania", static_cast<int>(challenge.status));
  const std::string request =
      AuthTokenRequest(text(parse(challenge.body), "challenge"), nip_, certificate_->subjectIdentifierType);
  std::string signedRequest;
  try {
    signedRequest = crypto::SignXadesEnveloped(
        request, certificate_->certificateDer, certificate_->privateKeyPem,
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  } catch (const crypto::CryptoError& e) {
    throw KsefCallError(Kind::AuthRejected,
                        std::string("nie można podpisać wniosku certyfikatem KSeF: ") + e.what());
  }
  // The signed XML goes out but JSON comes back, hence a content type of its own.
  Answer init =
      raw("POST", "/auth/xades-signature", signedRequest, "", "application/json", "application/xml");
  if (init.status == 202 || init.status == 200) {
    json i = parse(init.body);
    return {text(i, "referenceNumber"),
            i.contains("authenticationToken") ? text(i["authenticationToken"], "token") : ""};
  }
  auto [code, description] = KsefErrorOf(init.body);
  throw KsefCallError(Kind::AuthRejected,
                      fmt::format("KSeF odrzucił podpis certyfikatem ({}): {}", code, description), code);
}

// Full login: start it, poll until KSeF has finished, then exchange the temporary token for the
// access and refresh tokens. It uses raw() because call() would ask for a login first and recurse.
// A failure before the exchange leaves both tokens empty, so the next authorized call starts over.
void KsefClient::authenticate() {
  accessToken_.clear();
  refreshToken_.clear();
  const char* what = certificate_ ? "KSeF odrzucił podpis certyfikatem" : "KSeF odrzucił token";
  auto [reference, authToken] = certificate_ ? startWithCertificate() : startWithToken();
  for (int poll = 0;; ++poll) {
    Answer answer = raw("GET", "/auth/" + reference, "", authToken, "application/json");
    if (answer.status != 200) {
      auto [code, description] = KsefErrorOf(answer.body);
      throw KsefCallError(Kind::AuthRejected, fmt::format("{} ({}): {}", what, code, description), code);
    }
    InvoiceStatus status = statusOf(parse(answer.body));
    // 200 ends the wait and 100 keeps it going; 500 and 550 are reported as a server failure,
    // other codes as a rejection.
    if (status.code == 200) break;
    if (status.code == 550 || status.code == 500)
      throw KsefCallError(Kind::Server, "KSeF przerwał uwierzytelnienie", status.code);
    if (status.code != 100) {
      std::string description = status.description;
      if (certificate_) {
        for (const std::string& detail : status.details) description += "; " + detail;
      }
      throw KsefCallError(Kind::AuthRejected, fmt::format("{} ({}): {}", what, status.code, description),
                          status.code);
    }
    // Five waits of 200 ms and 115 of one second: the login is given up after about 116 seconds
    // plus the time of the requests.
    if (poll >= 120) throw KsefCallError(Kind::Server, "KSeF nie skończył uwierzytelnienia");
    std::this_thread::sleep_for(std::chrono::milliseconds(poll < 5 ? 200 : 1000));
  }
  Answer redeemed = raw("POST", "/auth/token/redeem", "", authToken, "application/json");
  if (redeemed.status != 200) {
    auto [code, description] = KsefErrorOf(redeemed.body);
    throw KsefCallError(Kind::AuthRejected,
                        fmt::format("KSeF nie wydał tokenu dostępu ({}): {}", code, description), code);
  }
  json tokens = parse(redeemed.body);
  accessToken_ = tokens.contains("accessToken") ? text(tokens["accessToken"], "token") : "";
  // This may stay empty; refresh() then returns false and the next renewal is a full login.
  refreshToken_ = tokens.contains("refreshToken") ? text(tokens["refreshToken"], "token") : "";
  if (accessToken_.empty()) throw KsefCallError(Kind::Server, "KSeF nie wydał tokenu dostępu");
}

// False means that a full login is needed. A refused refresh token is dropped so that it is not
// tried again. Network failures, 429 and 5xx are thrown by raw() instead, and so do not set off a
// login.
bool KsefClient::refresh() {
  if (refreshToken_.empty()) return false;
  Answer answer = raw("POST", "/auth/token/refresh", "", refreshToken_, "application/json");
  if (answer.status != 200) {
    refreshToken_.clear();
    return false;
  }
  json j = parse(answer.body);
  accessToken_ = j.contains("accessToken") ? text(j["accessToken"], "token") : "";
  return !accessToken_.empty();
}

OnlineSession KsefClient::OpenSession() {
  OnlineSession session;
  // The AES key and the initialization vector are made once and survive a second round; only the
  // wrapping of the key is redone with the new public key. SendInvoice() encrypts with both, so
  // they must stay with the session's reference.
  session.key = crypto::RandomBytes(32);
  session.iv = crypto::RandomBytes(16);
  for (int attempt = 0;; ++attempt) {
    const Certificate& key = certificate("SymmetricKeyEncryption", attempt > 0);
    json body = {{"formCode", {{"systemCode", "FA (3)"}, {"schemaVersion", "1-0E"}, {"value", "FA"}}},
                 {"encryption",
                  {{"encryptedSymmetricKey", crypto::Base64(crypto::RsaOaepEncrypt(key.der, session.key))},
                   {"initializationVector", crypto::Base64(session.iv)},
                   {"publicKeyId", key.publicKeyId}}}};
    try {
      // The body must be complete before this call: a token login inside it may reread the public
      // keys, after which the reference in key no longer holds.
      json opened = parse(call("POST", "/sessions/online", body.dump(), true).body);
      session.reference = text(opened, "referenceNumber");
      // Counted on this machine's clock from the moment of the answer, not read from the answer.
      session.validUntil = std::chrono::system_clock::now() + std::chrono::hours(11);
      return session;
    } catch (const KsefCallError& e) {
      // Only the first 21470 leads to another round with the public keys read again; other errors
      // go to the caller.
      if (e.Code() != 21470 || attempt > 0) throw;
    }
  }
}

std::string KsefClient::SendInvoice(const OnlineSession& session, std::string_view xml, bool offlineMode) {
  // The session's own key and vector are required here, since those are what OpenSession() gave
  // KSeF. Sizes and hashes are sent for both the plain and the encrypted bytes, so xml has to be
  // in its final form, declaration and whitespace included.
  const std::string encrypted = crypto::AesCbcEncrypt(session.key, session.iv, xml);
  json body = {{"invoiceHash", crypto::Base64(crypto::Sha256(xml))},
               {"invoiceSize", xml.size()},
               {"encryptedInvoiceHash", crypto::Base64(crypto::Sha256(encrypted))},
               {"encryptedInvoiceSize", encrypted.size()},
               {"encryptedInvoiceContent", crypto::Base64(encrypted)},
               {"offlineMode", offlineMode}};
  json sent =
      parse(call("POST", "/sessions/online/" + session.reference + "/invoices", body.dump(), true).body);
  return text(sent, "referenceNumber");
}

InvoiceStatus KsefClient::Status(const std::string& sessionRef, const std::string& invoiceRef) {
  return statusOf(parse(call("GET", "/sessions/" + sessionRef + "/invoices/" + invoiceRef, "", true).body));
}

std::vector<InvoiceStatus> KsefClient::SessionInvoices(const std::string& sessionRef) {
  json list = parse(call("GET", "/sessions/" + sessionRef + "/invoices?pageSize=1000", "", true).body);
  std::vector<InvoiceStatus> out;
  // An answer without an invoices field gives an empty list, not an error.
  for (const json& entry : list.value("invoices", json::array())) out.push_back(statusOf(entry));
  return out;
}

void KsefClient::CloseSession(const std::string& sessionRef) {
  call("POST", "/sessions/online/" + sessionRef + "/close", "", true);
}

// Takes the number KSeF assigned to the invoice, not the reference that Status() uses, so it can
// be asked for only once that number is known.
std::string KsefClient::Upo(const std::string& sessionRef, const std::string& ksefNumber) {
  return call("GET", "/sessions/" + sessionRef + "/invoices/ksef/" + ksefNumber + "/upo", "", true,
              "application/xml")
      .body;
}

FetchedInvoice KsefClient::Invoice(const std::string& ksefNumber) {
  // The body is handed on as received, without parsing, together with the hash from the answer's
  // x-ms-meta-hash header.
  Answer answer = call("GET", "/invoices/ksef/" + ksefNumber, "", true, "application/xml");
  return {std::move(answer.body), std::move(answer.metaHash)};
}

// Orders a package and returns its reference without waiting for it; Export() tells how far it is.
// The key and vector are made here and reach KSeF only in this request, so the caller must keep
// them to decrypt the parts.
StartedExport KsefClient::StartExport(const std::string& subjectType, const std::string& from,
                                      const std::string& to) {
  StartedExport started;
  started.key = crypto::RandomBytes(32);
  started.iv = crypto::RandomBytes(16);
  json range = {
      {"dateType", "PermanentStorage"}, {"from", from}, {"restrictToPermanentStorageHwmDate", true}};
  // An empty end is left out of the request, which leaves the range open.
  if (!to.empty()) range["to"] = to;
  for (int attempt = 0;; ++attempt) {
    const Certificate& key = certificate("SymmetricKeyEncryption", attempt > 0);
    json body = {{"encryption",
                  {{"encryptedSymmetricKey", crypto::Base64(crypto::RsaOaepEncrypt(key.der, started.key))},
                   {"initializationVector", crypto::Base64(started.iv)},
                   {"publicKeyId", key.publicKeyId}}},
                 {"onlyMetadata", false},
                 {"filters", {{"subjectType", subjectType}, {"dateRange", range}}}};
    try {
      json answer = parse(call("POST", "/invoices/exports", body.dump(), true).body);
      started.reference = text(answer, "referenceNumber");
      if (started.reference.empty()) throw KsefCallError(Kind::Server, "KSeF nie podał numeru eksportu");
      return started;
    } catch (const KsefCallError& e) {
      if (e.Code() != 21470 || attempt > 0) throw;
    }
  }
}

// Asks once and, unlike authenticate(), does not judge the status code: waiting and asking again
// are up to the caller. Without a package object only the status fields are filled.
ExportState KsefClient::Export(const std::string& reference) {
  json j = parse(call("GET", "/invoices/exports/" + reference, "", true).body);
  ExportState state;
  InvoiceStatus status = statusOf(j);
  state.code = status.code;
  state.description = std::move(status.description);
  state.details = std::move(status.details);
  auto package = j.find("package");
  if (package == j.end() || !package->is_object()) return state;
  state.hasPackage = true;
  state.invoiceCount = package->value("invoiceCount", int64_t{0});
  state.truncated = package->value("isTruncated", false);
  state.lastPermanentStorageDate = text(*package, "lastPermanentStorageDate");
  state.permanentStorageHwmDate = text(*package, "permanentStorageHwmDate");
  for (const json& p : package->value("parts", json::array())) {
    if (!p.is_object()) continue;
    PackagePart part;
    part.ordinal = p.value("ordinalNumber", 0);
    part.url = text(p, "url");
    part.partSize = p.value("partSize", int64_t{0});
    part.partHash = text(p, "partHash");
    part.encryptedPartSize = p.value("encryptedPartSize", int64_t{0});
    part.encryptedPartHash = text(p, "encryptedPartHash");
    state.parts.push_back(std::move(part));
  }
  // The order of the answer is not relied on: ordinals 3, 1, 2 come out as 1, 2, 3.
  std::sort(state.parts.begin(), state.parts.end(),
            [](const PackagePart& a, const PackagePart& b) { return a.ordinal < b.ordinal; });
  return state;
}

// Fetches one part from the address KSeF gave. It bypasses raw() because that address is complete
// in itself and must not be joined to apiBase_, and no access token is sent with it. The bytes
// returned are still encrypted with the export's key.
std::string KsefClient::DownloadPart(const PackagePart& part) {
  http::ClientRequest request;
  request.url = part.url;
  // At least five minutes, as a part can be large: a client timeout of 30 seconds becomes 300,
  // while one of 600 stays.
  request.timeout = std::max(timeout_, std::chrono::milliseconds(std::chrono::minutes(5)));
  request.headers = {"Accept: application/octet-stream"};
  // KSeF's parts are at most 50 MB; a little room above that for what a proxy may add.
  request.maxBody = 64u * 1024 * 1024;
  http::ClientResponse response;
  try {
    response = http::SendSecure(request);
  } catch (const http::InsecureUrl&) {
    throw KsefCallError(Kind::Refused, "KSeF podał adres części paczki bez https: " + part.url);
  } catch (const http::ClientError& e) {
    throw KsefCallError(Kind::Network, std::string("brak połączenia z magazynem paczek KSeF: ") + e.what());
  }
  if (response.status == 429) {
    // The same reading of Retry-After as in raw(), with 1 second as the least wait.
    long seconds = 1;
    try {
      seconds = std::max(1L, std::stol(response.Header("retry-after")));
    } catch (const std::exception&) {
    }
    throw KsefCallError(Kind::Throttled, "KSeF: zbyt wiele żądań (429)", 429, std::chrono::seconds(seconds));
  }
  if (response.status < 200 || response.status >= 300) {
    // A 503 becomes Server; a 403, a 404 or a redirect status that gets this far becomes Refused.
    throw KsefCallError(response.status >= 500 ? Kind::Server : Kind::Refused,
                        fmt::format("KSeF nie wydał części {} paczki ({})", part.ordinal, response.status),
                        static_cast<int>(response.status));
  }
  // Compared with the values of the encrypted part, not with partSize and partHash, as nothing has
  // been decrypted yet. A download cut short or altered on the way is thrown away here as a server
  // failure.
  const std::string hash = crypto::Base64(crypto::Sha256(response.body));
  if (static_cast<int64_t>(response.body.size()) != part.encryptedPartSize ||
      hash != part.encryptedPartHash) {
    throw KsefCallError(
        Kind::Server, fmt::format("część {} paczki nie zgadza się z rozmiarem lub skrótem podanym przez KSeF",
                                  part.ordinal));
  }
  return std::move(response.body);
}

}  // namespace quorvex::ksef
