/*
 * Runs an HTTP server on a loopback port that answers calls of the KSeF API, so a client can be
 * driven through sign-in, sessions, invoices and exports. One thread accepts connections and
 * starts a worker for each; the worker passes its requests to handle, which names the operation,
 * applies limits and injected faults, checks the access token and calls the matching method. One
 * mutex guards the state, taken in handle and in the public methods that read or change it.
 * Invoices are judged when their status is polled, not when they arrive.
 */
#include "ksef_double/ksef_double.h"

// Before Boost.Asio: its awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <thread>

#include "apps/quorvex/ksef/ksef_number.h"
#include "apps/quorvex/ksef/ksef_time.h"
#include "apps/quorvex/ksef/schema.h"
#include "ksef_double/certificate_code.h"
#include "platform/archive/zip.h"
#include "platform/crypto/certificate.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/xades.h"

namespace quorvex::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// Gives two digits per byte, so eleven bytes make 22 characters and 0xAB makes "AB". The unsigned
// type matters: a negative char would shift to an index outside kHex.
std::string hexUpper(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// The pattern is put together at run time, "%Y" becoming "{:%Y}", so fmt::runtime is needed to
// pass fmt's compile-time check of formats. The day is that of the local time zone, while isoNow
// gives UTC.
std::string today(const char* format) {
  return fmt::format(fmt::runtime(std::string("{:") + format + "}"), fmt::localtime(std::time(nullptr)));
}

std::string isoNow(std::chrono::seconds shift = {}) {
  // Cut to whole seconds, or %S would print a fraction as well. A negative shift gives a moment in
  // the past, as certificates uses for validFrom.
  const auto t = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + shift);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}+00:00", t);
}

// A 36-character reference number of the kind ("SO", "EE", "AU", ...).
std::string reference(const char* kind) {
  // Eleven bytes give 22 digits, split 10, 10 and 2. With 8 digits of date, a kind of two letters
  // and four dashes that makes 36 characters, the length that the route patterns in handle ask
  // for.
  const std::string random = hexUpper(crypto::RandomBytes(11));
  return fmt::format("{}-{}-{}-{}-{}", today("%Y%m%d"), kind, random.substr(0, 10), random.substr(10, 10),
                     random.substr(20, 2));
}

struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer jsonAnswer(int status, const json& body) { return {status, body.dump(), "application/json", {}}; }

Answer exception(int code, const std::string& description, const std::string& detail = "") {
  json entry = {{"exceptionCode", code}, {"exceptionDescription", description}, {"details", json::array()}};
  if (!detail.empty()) entry["details"].push_back(detail);
  return jsonAnswer(400, {{"exception",
                           {{"exceptionDetailList", json::array({entry})},
                            {"referenceNumber", reference("EX")},
                            {"serviceCode", "double"},
                            {"timestamp", isoNow()}}}});
}

Answer unauthorized(const std::string& detail) {
  return {401,
          json{{"title", "Unauthorized"}, {"status", 401}, {"detail", detail}}.dump(),
          "application/problem+json",
          {}};
}

// Gives "" when the header is missing or names another scheme. No token issued here is empty, so
// callers may look the result up without a check of their own.
std::string bearer(const bhttp::request<bhttp::string_body>& req) {
  std::string value(req[bhttp::field::authorization]);
  return value.rfind("Bearer ", 0) == 0 ? value.substr(7) : std::string();
}

// Follows a path of element names below node, such as "Fa/P_2", taking the first child that fits
// at each step. A namespace prefix is cut off before comparing, so "tns:Fa" fits "Fa". A step
// without a match gives "", which callers cannot tell from an element without text.
std::string childText(const pugi::xml_node& node, const char* path) {
  pugi::xml_node found = node;
  std::string rest = path;
  while (!rest.empty()) {
    // For "Fa/P_2" the first pass takes "Fa" and leaves "P_2"; the second finds no slash, so
    // substr up to npos takes what remains, and rest becomes empty, which ends the loop.
    const auto slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    pugi::xml_node next;
    for (pugi::xml_node child : found.children()) {
      std::string_view n = child.name();
      if (auto colon = n.find(':'); colon != std::string_view::npos) n = n.substr(colon + 1);
      if (n == name) {
        next = child;
        break;
      }
    }
    if (!next) return "";
    found = next;
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
  }
  return found.text().as_string();
}

}  // namespace

// The state behind the public class, shared by its methods and the worker threads. The answering
// methods take no lock themselves: handle or the public method holds mutex for them, and as
// std::mutex is not recursive, it must not be locked again inside. sockets and workers have a
// mutex of their own, so that a connection can end while a request is being answered. stopping is
// atomic because the accept loop reads it without a lock.
struct KsefDouble::Impl {
  std::string token;
  std::string nip;
  crypto::KeyAndCertificate key;
  std::string publicKeyId;

  mutable std::mutex mutex;
  std::deque<Fault> faults;
  std::string rejectNext;
  // How many polls of an invoice answer "in progress" first: with 1 the second poll brings the
  // verdict, with 0 the first one does.
  int holdPolls = 1;
  bool revoked = false;
  std::map<std::string, int64_t> challenges;  // challenge → timestampMs
  struct Auth {
    // Counts the status polls of a sign-in that is going well; redeem wants at least 1. The value
    // -1000 marks a refused one and stays negative, because authStatus does not count it up.
    int polls = 0;
    bool redeemed = false;
    json failure;        // the status a refused sign-in ends with (null: none)
    std::string method;  // "token", or "certificate:<subject identifier type>"
  };
  std::string trustedCa;
  std::set<std::string> allowedFingerprints;
  std::string lastSignIn;
  std::map<std::string, Auth> authTokens;              // authentication token → state
  std::map<std::string, std::string> authByReference;  // reference → authentication token
  std::set<std::string> accessTokens;
  std::set<std::string> refreshTokens;
  struct Session {
    std::string key;
    std::string iv;
    bool open = true;
  };
  std::map<std::string, Session> sessions;
  // In order of arrival and without removals, since the ordinal numbers of a session are counted
  // from this order.
  std::vector<KsefDouble::Invoice> invoices;
  std::map<std::string, int> polls;                 // invoice reference → polls so far
  std::map<std::string, std::string> numbersByKey;  // NIP|kind|number → KSeF number
  std::map<std::string, int> calls;
  std::string lastToken;
  std::map<std::string, std::string> received;     // KSeF number → the document, of other sellers
  std::map<std::string, ksef::KsefTime> storedAt;  // KSeF number → its permanent storage date
  bool wrongHashes = false;
  // Exports.
  struct Export {
    int ordinal = 0;
    int polls = 0;
    int code = 200;
    std::string key;
    std::string iv;
    json package;
    std::vector<std::string> parts;  // encrypted
  };
  std::map<std::string, Export> exports;
  std::vector<KsefDouble::ExportAsked> exportsAsked;
  int packageInvoices = 10000;
  std::size_t partBytes = 50u * 1024 * 1024;
  int exportHoldPolls = 0;
  int exportHoldFrom = 1;
  // KSeF's limits of the export calls (req/s, req/min, req/h), the calls within the last hour, and
  // until when KSeF asked to wait.
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> recentCalls;
  // Per operation, when a call may come again; earlier calls are refused and count as breaches.
  // Only the operations with limits look at it.
  std::map<std::string, std::chrono::steady_clock::time_point> waitUntil;
  int breaches = 0;

  // Never run, because the sockets are used with blocking calls; it is there as the context they
  // are built on. Declared before the acceptor and the sockets, it is destroyed after them.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  unsigned short port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptThread;
  std::mutex connectionsMutex;
  std::vector<std::shared_ptr<tcp::socket>> sockets;
  std::vector<std::thread> workers;

  // The fault for this call of op, if one is due.
  std::optional<Fault> takeFault(const std::string& op) {
    // Counted before looking for a fault, so Calls includes the requests that a fault answers or
    // drops.
    ++calls[op];
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->op != op) continue;
      // Copied before the entry can be erased. With times at 2 the first call leaves 1 and the
      // second erases it; a value of 0 or less still serves one call. Faults of the same op are
      // used up in the order they were added.
      Fault fault = *it;
      if (--it->times <= 0) faults.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  bool authorized(const bhttp::request<bhttp::string_body>& req) {
    return accessTokens.count(bearer(req)) > 0;
  }

  Answer certificates() {
    json entry = {{"certificate", crypto::Base64(key.certificateDer)},
                  {"certificateId", crypto::Base64(crypto::Sha256(key.certificateDer))},
                  {"publicKeyId", publicKeyId},
                  {"validFrom", isoNow(-std::chrono::hours(24))},
                  {"validTo", isoNow(std::chrono::hours(24 * 30))},
                  {"usage", json::array({"KsefTokenEncryption", "SymmetricKeyEncryption"})}};
    return jsonAnswer(200, json::array({entry}));
  }

  Answer challenge() {
    const std::string text = reference("CR");
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Kept until a sign-in request is accepted with it. ksefToken expects these milliseconds
    // inside the encrypted token, which ties that token to this challenge.
    challenges[text] = ms;
    return jsonAnswer(
        200, {{"challenge", text}, {"timestamp", isoNow()}, {"timestampMs", ms}, {"clientIp", "127.0.0.1"}});
  }

  Answer ksefToken(const std::string& body) {
    // With exceptions turned off, unreadable text comes back as a discarded value and is answered
    // with a 400 instead of a throw.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return exception(21405, "Błąd walidacji danych wejściowych.");
    const std::string challengeText = j.value("challenge", "");
    auto found = challenges.find(challengeText);
    if (found == challenges.end()) return exception(21111, "Nieprawidłowe wyzwanie autoryzacyjne.");
    // A request without the id counts as naming the current key. One that names the key from
    // before a RotateKey is refused here, before decryption is tried.
    if (j.value("publicKeyId", publicKeyId) != publicKeyId)
      return exception(21470, "Nieznany klucz publiczny.");
    const json context = j.value("contextIdentifier", json::object());
    if (context.value("type", "") != "Nip" || context.value("value", "") != nip) {
      return exception(21405, "Błąd walidacji danych wejściowych.", "contextIdentifier");
    }
    std::string plain;
    try {
      plain = crypto::RsaOaepDecrypt(key.privateKeyPem, crypto::FromBase64(j.value("encryptedToken", "")));
    } catch (const crypto::CryptoError&) {
      return exception(21405, "Błąd walidacji danych wejściowych.", "encryptedToken");
    }
    // The plain text is the token, a bar and the challenge's milliseconds. Searching from the end
    // lets the token itself hold bars: "a|b|1700" gives the token "a|b" and the time 1700.
    const auto bar = plain.rfind('|');
    if (bar == std::string::npos || plain.substr(bar + 1) != std::to_string(found->second)) {
      return exception(21111, "Nieprawidłowe wyzwanie autoryzacyjne.", "timestamp");
    }
    lastToken = plain.substr(0, bar);
    // Spent only after the checks have passed, so a request refused with a 400 can be tried again
    // on the same challenge, but an accepted one cannot be replayed.
    challenges.erase(found);
    const std::string ref = reference("AU");
    const std::string authToken = "auth-" + hexUpper(crypto::RandomBytes(16));
    authTokens[authToken] = {};
    authByReference[ref] = authToken;
    // A wrong or revoked token is not refused here: the answer is the same 202, and the -1000
    // makes authStatus report 450 and redeem refuse.
    authTokens[authToken].polls = (lastToken == token && !revoked) ? 0 : -1000;
    authTokens[authToken].method = "token";
    return jsonAnswer(202, {{"referenceNumber", ref},
                            {"authenticationToken",
                             {{"token", authToken}, {"validUntil", isoNow(std::chrono::minutes(10))}}}});
  }

  // A XAdES-signed AuthTokenRequest: the signature, the challenge and the context are checked at once
  // (400); the certificate's validity, issuer and rights when the status is asked (460, 415), as KSeF does.
  Answer xadesSignature(const std::string& body) {
    std::string der;
    try {
      der = crypto::VerifyXadesEnveloped(body);
    } catch (const crypto::XadesRefused& e) {
      if (e.Reason() == "missing") return exception(9102, "Brak podpisu.");
      if (e.Reason() == "document") return exception(9101, "Nieprawidłowy dokument.", e.what());
      return exception(9105, "Nieprawidłowy podpis.", e.what());
    } catch (const crypto::CryptoError& e) {
      return exception(9101, "Nieprawidłowy dokument.", e.what());
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size())) return exception(21001, "Nieczytelna treść.");
    const pugi::xml_node request = doc.document_element();
    // The name is compared with its prefix, so the request has to declare the namespace as the
    // default one; "ns:AuthTokenRequest" is refused.
    if (std::string_view(request.name()) != "AuthTokenRequest" ||
        std::string_view(request.attribute("xmlns").value()) != "http://ksef.mf.gov.pl/auth/token/2.0") {
      return exception(21401, "Dokument nie jest zgodny ze schemą (xsd).", "AuthTokenRequest");
    }
    auto found = challenges.find(childText(request, "Challenge"));
    if (found == challenges.end()) return exception(21111, "Nieprawidłowe wyzwanie autoryzacyjne.");
    if (childText(request, "ContextIdentifier/Nip") != nip)
      return exception(21117, "Nieprawidłowy identyfikator podmiotu dla wskazanego typu kontekstu.");
    const std::string subjectType = childText(request, "SubjectIdentifierType");
    if (subjectType != "certificateSubject" && subjectType != "certificateFingerprint")
      return exception(21401, "Dokument nie jest zgodny ze schemą (xsd).", "SubjectIdentifierType");
    const crypto::CertificateInfo info = crypto::ReadCertificate(der);
    // Signing in takes a certificate with digital signature and without non-repudiation, the
    // reverse of what CheckCertificateCode asks of the one behind a KOD II address.
    if (info.nonRepudiation || !info.digitalSignature) {
      return exception(21115, "Nieprawidłowy certyfikat.",
                       "certyfikat typu Offline (Non-Repudiation) nie służy do uwierzytelnienia");
    }
    challenges.erase(found);
    Auth auth;
    auth.method = "certificate:" + subjectType;
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    auto refused = [](int code, const char* description, const char* detail) {
      return json{{"code", code}, {"description", description}, {"details", json::array({detail})}};
    };
    // Whether the subject carries the NIP behind one of the three prefixes. This matters for
    // certificateSubject alone; certificateFingerprint goes by the set that AuthorizeFingerprint
    // fills.
    const bool named = info.subject.find("TINPL-" + nip) != std::string::npos ||
                       info.subject.find("NIP-" + nip) != std::string::npos ||
                       info.subject.find("VATPL-" + nip) != std::string::npos;
    // The first of dates, issuer and rights to fail decides the status. validFrom is inside the
    // period and validTo outside it. The failure is stored, not returned: the client gets a 202
    // and learns of it from authStatus.
    if (now < info.validFrom || now >= info.validTo) {
      auth.failure = refused(460, "Uwierzytelnianie zakończone niepowodzeniem z powodu błędu certyfikatu",
                             "Nieważny certyfikat");
    } else if (trustedCa.empty() || !crypto::IssuedBy(der, trustedCa)) {
      auth.failure = refused(460, "Uwierzytelnianie zakończone niepowodzeniem z powodu błędu certyfikatu",
                             "Niezaufany łańcuch certyfikatów");
    } else if (subjectType == "certificateSubject" ? !named
                                                   : allowedFingerprints.count(info.sha256Hex) == 0) {
      auth.failure =
          refused(415, "Uwierzytelnianie zakończone niepowodzeniem", "Brak przypisanych uprawnień");
    }
    const std::string ref = reference("AU");
    const std::string authToken = "auth-" + hexUpper(crypto::RandomBytes(16));
    authTokens[authToken] = auth;
    authByReference[ref] = authToken;
    return jsonAnswer(202, {{"referenceNumber", ref},
                            {"authenticationToken",
                             {{"token", authToken}, {"validUntil", isoNow(std::chrono::minutes(10))}}}});
  }

  Answer authStatus(const std::string& ref, const std::string& given) {
    auto found = authByReference.find(ref);
    // The reference has to come with the very token issued beside it; knowing one of the two is
    // not enough.
    if (found == authByReference.end() || found->second != given) return unauthorized("authentication token");
    Auth& auth = authTokens[given];
    json status;
    if (!auth.failure.is_null()) {
      status = auth.failure;
      // Keeps redeem shut, since a sign-in by certificate starts with polls at 0 whatever its
      // failure.
      auth.polls = -1000;
    } else if (auth.polls < 0) {
      status = {{"code", 450},
                {"description", "Uwierzytelnianie zakończone niepowodzeniem z powodu błędnego tokenu"},
                {"details", json::array({"Token nieprawidłowy lub unieważniony."})}};
    } else if (auth.polls++ == 0) {
      status = {{"code", 100}, {"description", "Uwierzytelnianie w toku"}};
    } else {
      // The first poll answers 100 and moves polls to 1, the second answers 200. lastSignIn is set
      // at that point, so it names a sign-in whose success was reported to the client.
      status = {{"code", 200}, {"description", "Uwierzytelnianie zakończone sukcesem"}};
      lastSignIn = auth.method;
    }
    return jsonAnswer(200, {{"startDate", isoNow()},
                            {"authenticationMethod", "Token"},
                            {"authenticationMethodInfo",
                             {{"category", "Token"}, {"code", "token.ksef"}, {"displayName", "Token KSeF"}}},
                            {"status", status}});
  }

  Answer redeem(const std::string& given) {
    auto found = authTokens.find(given);
    // polls below 1 covers both a sign-in whose status was not asked yet and a refused one. A
    // second redeem of the same token gets a 400, as redeemed stays set.
    if (found == authTokens.end() || found->second.polls < 1) return unauthorized("authentication token");
    if (found->second.redeemed) return exception(21301, "Brak autoryzacji.", "Token został już pobrany.");
    found->second.redeemed = true;
    const std::string access = "access-" + hexUpper(crypto::RandomBytes(16));
    const std::string refreshToken = "refresh-" + hexUpper(crypto::RandomBytes(16));
    accessTokens.insert(access);
    refreshTokens.insert(refreshToken);
    // The lifetimes are just announced: a token works for as long as it stands in its set.
    // ExpireAccessTokens empties the set of access tokens, RevokeToken both sets.
    return jsonAnswer(
        200,
        {{"accessToken", {{"token", access}, {"validUntil", isoNow(std::chrono::minutes(15))}}},
         {"refreshToken", {{"token", refreshToken}, {"validUntil", isoNow(std::chrono::hours(24 * 7))}}}});
  }

  // The refresh token stays usable and no new one is given; access tokens issued before go on
  // working too.
  Answer refresh(const std::string& given) {
    if (!refreshTokens.count(given)) return unauthorized("refresh token");
    const std::string access = "access-" + hexUpper(crypto::RandomBytes(16));
    accessTokens.insert(access);
    return jsonAnswer(
        200, {{"accessToken", {{"token", access}, {"validUntil", isoNow(std::chrono::minutes(15))}}}});
  }

  Answer openSession(const std::string& body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return exception(21405, "Błąd walidacji danych wejściowych.");
    const json form = j.value("formCode", json::object());
    if (form.value("systemCode", "") != "FA (3)" || form.value("schemaVersion", "") != "1-0E" ||
        form.value("value", "") != "FA") {
      return exception(21405, "Błąd walidacji danych wejściowych.", "formCode");
    }
    const json encryption = j.value("encryption", json::object());
    if (encryption.value("publicKeyId", publicKeyId) != publicKeyId)
      return exception(21470, "Nieznany klucz publiczny.");
    Session session;
    try {
      session.key = crypto::RsaOaepDecrypt(key.privateKeyPem,
                                           crypto::FromBase64(encryption.value("encryptedSymmetricKey", "")));
      session.iv = crypto::FromBase64(encryption.value("initializationVector", ""));
    } catch (const crypto::CryptoError&) {
      return exception(21405, "Błąd walidacji danych wejściowych.", "encryption");
    }
    if (session.key.size() != 32 || session.iv.size() != 16) {
      return exception(21405, "Błąd walidacji danych wejściowych.", "klucz 32 bajty, IV 16 bajtów");
    }
    const std::string ref = reference("SO");
    sessions[ref] = session;
    return jsonAnswer(201, {{"referenceNumber", ref}, {"validUntil", isoNow(std::chrono::hours(12))}});
  }

  Answer sendInvoice(const std::string& sessionRef, const std::string& body) {
    auto session = sessions.find(sessionRef);
    if (session == sessions.end()) return exception(21173, "Brak sesji o wskazanym numerze referencyjnym.");
    if (!session->second.open) return exception(21180, "Status sesji nie pozwala na wykonanie operacji.");
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return exception(21405, "Błąd walidacji danych wejściowych.");
    std::string encrypted;
    try {
      encrypted = crypto::FromBase64(j.value("encryptedInvoiceContent", ""));
    } catch (const crypto::CryptoError&) {
      return exception(21405, "Błąd walidacji danych wejściowych.", "encryptedInvoiceContent");
    }
    // A missing size reads as -1, which equals no real length, so it is refused. Size and hash of
    // the encrypted bytes are checked before decryption, those of the plain XML after it.
    if (j.value("encryptedInvoiceSize", -1) != static_cast<int64_t>(encrypted.size())) {
      return exception(21402, "Nieprawidłowy rozmiar pliku.", "encryptedInvoiceSize");
    }
    if (j.value("encryptedInvoiceHash", "") != crypto::Base64(crypto::Sha256(encrypted))) {
      return exception(21403, "Nieprawidłowy skrót pliku.", "encryptedInvoiceHash");
    }
    KsefDouble::Invoice invoice;
    invoice.session = sessionRef;
    invoice.reference = reference("EE");
    invoice.offline = j.value("offlineMode", false);
    invoice.hash = j.value("invoiceHash", "");
    try {
      invoice.xml = crypto::AesCbcDecrypt(session->second.key, session->second.iv, encrypted);
    } catch (const crypto::CryptoError&) {
      // Content that does not decrypt is taken in with a 202 all the same; its status then carries
      // 435. The checks of the plain XML are passed over, since there is none.
      invoice.code = 435;
    }
    if (invoice.code == 0) {
      if (j.value("invoiceSize", -1) != static_cast<int64_t>(invoice.xml.size())) {
        return exception(21402, "Nieprawidłowy rozmiar pliku.", "invoiceSize");
      }
      if (invoice.hash != crypto::Base64(crypto::Sha256(invoice.xml))) {
        return exception(21403, "Nieprawidłowy skrót pliku.", "invoiceHash");
      }
    }
    // Stored with code 0, meaning not judged yet, unless it failed to decrypt. Faults in the
    // invoice itself come to light in verdict, when the status is polled.
    invoices.push_back(invoice);
    return jsonAnswer(202, {{"referenceNumber", invoice.reference}});
  }

  // What KSeF decides about a document: 200 with a number, 440 duplicate, 450 with reasons.
  json verdict(KsefDouble::Invoice& invoice, std::vector<std::string>& details, std::string& original) {
    if (invoice.code == 435) return {{"code", 435}, {"description", "Błąd odszyfrowania dokumentu"}};
    // The three bytes of a UTF-8 byte order mark. Like the checks below, it adds a reason and goes
    // on, so the client sees the reasons together and not one per attempt.
    if (invoice.xml.rfind("\xEF\xBB\xBF", 0) == 0) details.push_back("Plik zaczyna się znacznikiem BOM.");
    for (const std::string& e : ksef::SchemaErrors(invoice.xml)) details.push_back(e);
    pugi::xml_document doc;
    doc.load_buffer(invoice.xml.data(), invoice.xml.size());
    pugi::xml_node root = doc.document_element();
    const std::string seller = childText(root, "Podmiot1/DaneIdentyfikacyjne/NIP");
    const std::string kind = childText(root, "Fa/RodzajFaktury");
    const std::string number = childText(root, "Fa/P_2");
    const std::string issued = childText(root, "Fa/P_1");
    if (seller != nip) details.push_back("NIP sprzedawcy nie jest NIP-em kontekstu.");
    // Dates written year first sort as text in the order of time, so a plain comparison of strings
    // will do.
    if (issued > today("%Y-%m-%d"))
      details.push_back("Data wystawienia (P_1) jest późniejsza niż data przyjęcia.");
    // Added to the real reasons and then cleared, so it falls on one invoice, the next one judged.
    if (!rejectNext.empty()) {
      details.push_back(rejectNext);
      rejectNext.clear();
    }
    if (!details.empty())
      return {{"code", 450}, {"description", "Błąd weryfikacji semantyki dokumentu faktury"}};
    // The duplicate is sought by seller, kind and number, so the same number under another kind
    // passes. The key is stored on acceptance alone, which lets a refused invoice be corrected and
    // sent again under its number.
    const std::string keyText = seller + "|" + kind + "|" + number;
    if (auto dup = numbersByKey.find(keyText); dup != numbersByKey.end()) {
      original = dup->second;
      return {{"code", 440}, {"description", "Duplikat faktury"}};
    }
    invoice.ksefNumber = ksef::MakeKsefNumber(seller, today("%Y%m%d"), hexUpper(crypto::RandomBytes(6)));
    numbersByKey[keyText] = invoice.ksefNumber;
    return {{"code", 200}, {"description", "Sukces"}};
  }

  json statusJson(KsefDouble::Invoice& invoice, int ordinal, bool poll) {
    json out = {{"ordinalNumber", ordinal},
                {"referenceNumber", invoice.reference},
                {"invoiceHash", invoice.hash},
                {"invoicingDate", isoNow()},
                {"invoicingMode", invoice.offline ? "Offline" : "Online"}};
    // The order of the conditions matters: the count goes up only for a poll of an undecided
    // invoice. A listing passes poll as false, so it shows the state without bringing the verdict
    // nearer.
    if (invoice.code == 0 && poll && polls[invoice.reference]++ >= holdPolls) {
      std::vector<std::string> details;
      std::string original;
      json status = verdict(invoice, details, original);
      invoice.code = status["code"];
      // Kept under the reference because later polls repeat the verdict without judging again; a
      // second judgment would find the invoice's own number and call it a duplicate.
      detailsByRef[invoice.reference] = details;
      originalByRef[invoice.reference] = original;
      descriptionByRef[invoice.reference] = status["description"];
    }
    if (invoice.code == 0) {
      out["status"] = {{"code", 150}, {"description", "Trwa przetwarzanie"}};
      return out;
    }
    json status = {{"code", invoice.code},
                   {"description", descriptionByRef[invoice.reference]},
                   {"details", detailsByRef[invoice.reference]}};
    if (invoice.code == 440) {
      status["extensions"] = {{"originalKsefNumber", originalByRef[invoice.reference]},
                              {"originalSessionReferenceNumber", invoice.session}};
    }
    if (invoice.code == 200) {
      out["ksefNumber"] = invoice.ksefNumber;
      out["acquisitionDate"] = isoNow();
      out["upoDownloadUrl"] = fmt::format("http://127.0.0.1:{}/v2/upo/{}", port, invoice.ksefNumber);
    }
    out["status"] = status;
    return out;
  }
  std::map<std::string, std::vector<std::string>> detailsByRef;
  std::map<std::string, std::string> originalByRef;
  std::map<std::string, std::string> descriptionByRef;

  Answer upo(const std::string& sessionRef, const std::string& number) {
    for (KsefDouble::Invoice& invoice : invoices) {
      if (invoice.session != sessionRef || invoice.ksefNumber != number || invoice.code != 200) continue;
      pugi::xml_document doc;
      doc.load_buffer(invoice.xml.data(), invoice.xml.size());
      pugi::xml_node root = doc.document_element();
      std::string xml = fmt::format(
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Potwierdzenie "
          "xmlns=\"http://upo.schematy.mf.gov.pl/KSeF/v4-3\">"
          "<NazwaPodmiotuPrzyjmujacego>Ministerstwo Finansów</NazwaPodmiotuPrzyjmujacego>"
          "<NumerReferencyjnySesji>{}</NumerReferencyjnySesji><Uwierzytelnienie><IdKontekstu><Nip>{}</Nip>"
          "</IdKontekstu></Uwierzytelnienie><NazwaStrukturyLogicznej>Schemat_FA(3)_v1-0E.xsd</"
          "NazwaStrukturyLogicznej>"
          "<KodFormularza>FA (3)</KodFormularza><Dokument><NipSprzedawcy>{}</NipSprzedawcy>"
          "<NumerKSeFDokumentu>{}</NumerKSeFDokumentu><NumerFaktury>{}</NumerFaktury>"
          "<DataWystawieniaFaktury>{}</DataWystawieniaFaktury><DataNadaniaNumeruKSeF>{}</"
          "DataNadaniaNumeruKSeF>"
          "<SkrotDokumentu>{}</SkrotDokumentu><TrybWysylki>{}</TrybWysylki></Dokument></Potwierdzenie>",
          sessionRef, nip, nip, number, childText(root, "Fa/P_2"), childText(root, "Fa/P_1"), isoNow(),
          invoice.hash, invoice.offline ? "Offline" : "Online");
      Answer answer{200, xml, "application/xml", {{"x-ms-meta-hash", crypto::Base64(crypto::Sha256(xml))}}};
      return answer;
    }
    return exception(21178, "Nie znaleziono UPO dla podanych kryteriów.");
  }

  // Whether the document names the NIP in the role of the subject type.
  static bool inRole(const std::string& xml, const std::string& subjectType, const std::string& nip) {
    pugi::xml_document doc;
    doc.load_buffer(xml.data(), xml.size());
    const pugi::xml_node root = doc.document_element();
    if (subjectType == "Subject1") return childText(root, "Podmiot1/DaneIdentyfikacyjne/NIP") == nip;
    if (subjectType == "Subject2") return childText(root, "Podmiot2/DaneIdentyfikacyjne/NIP") == nip;
    // Other types than the first three fall to PodmiotUpowazniony, which holds because startExport
    // lets only the four known ones through.
    const std::string suffix = subjectType == "Subject3" ? "Podmiot3" : "PodmiotUpowazniony";
    // There can be several parties of this kind, so the children are gone through one by one.
    // Comparing the end of the name skips a namespace prefix; the length is tested first, or the
    // subtraction would wrap around.
    for (pugi::xml_node party : root.children()) {
      std::string_view name = party.name();
      if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
          childText(party, "DaneIdentyfikacyjne/NIP") == nip)
        return true;
    }
    return false;
  }

  // KSeF's limits of the export calls, and its wait after a 429: the answer when the call is refused.
  std::optional<Answer> throttle(const std::string& op) {
    struct Limit {
      int perSecond, perMinute, perHour;
    };
    // The numbers are the calls allowed per second, minute and hour. Operations without an entry
    // pass without a limit.
    static const std::map<std::string, Limit> limits = {{"export", {8, 16, 20}},
                                                        {"export_status", {10, 60, 600}}};
    auto limit = limits.find(op);
    if (limit == limits.end()) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    auto refuse = [&](std::chrono::steady_clock::time_point until) {
      ++breaches;
      // Rounded up and at least 1, so a client that waits the seconds it is told does not come
      // back too early: 0.2 s left is told as 1. waitUntil moves along with the rounding and is
      // not shortened by a later refusal.
      const auto seconds = std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(until - now).count());
      waitUntil[op] = std::max(waitUntil[op], now + std::chrono::seconds(seconds));
      Answer answer = jsonAnswer(429, {{"status",
                                        {{"code", 429},
                                         {"description", "Too Many Requests"},
                                         {"details", json::array({"Przekroczono limit żądań."})}}}});
      answer.headers.emplace_back("Retry-After", std::to_string(seconds));
      return answer;
    };
    // A call during the wait is a breach of its own and is not entered in recentCalls.
    if (auto wait = waitUntil.find(op); wait != waitUntil.end() && now < wait->second)
      return refuse(wait->second);
    std::deque<std::chrono::steady_clock::time_point>& calls = recentCalls[op];
    while (!calls.empty() && calls.front() <= now - std::chrono::hours(1)) calls.pop_front();
    auto inside = [&](std::chrono::seconds length) {
      return std::count_if(calls.begin(), calls.end(), [&](auto t) { return t > now - length; });
    };
    // The call is entered first, so the comparison is with "more than": of nine exports within one
    // second eight pass, and the ninth is refused. It is then taken out again, so refused calls do
    // not use up the allowance.
    calls.push_back(now);
    if (inside(std::chrono::seconds(1)) > limit->second.perSecond ||
        inside(std::chrono::seconds(60)) > limit->second.perMinute ||
        inside(std::chrono::seconds(3600)) > limit->second.perHour) {
      calls.pop_back();
      return refuse(now + std::chrono::seconds(30));
    }
    return std::nullopt;
  }

  Answer startExport(const std::string& body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return exception(21405, "Błąd walidacji danych wejściowych.");
    const json encryption = j.value("encryption", json::object());
    if (encryption.value("publicKeyId", publicKeyId) != publicKeyId)
      return exception(21470, "Przesłany identyfikator klucza jest nieznany lub wskazuje na wycofany klucz.");
    const json filters = j.value("filters", json::object());
    const std::string subjectType = filters.value("subjectType", "");
    if (subjectType != "Subject1" && subjectType != "Subject2" && subjectType != "Subject3" &&
        subjectType != "SubjectAuthorized")
      return exception(21405, "Błąd walidacji danych wejściowych.", "subjectType");
    const json range = filters.value("dateRange", json::object());
    if (range.value("dateType", "") != "PermanentStorage")
      return exception(21405, "Błąd walidacji danych wejściowych.",
                       "dateType: ten dubler zna tylko PermanentStorage");
    const std::string fromText = range.value("from", "");
    const std::string toText =
        range.contains("to") && range["to"].is_string() ? range["to"].get<std::string>() : "";
    const std::optional<ksef::KsefTime> from = ksef::ParseKsefTime(fromText);
    // Without an end the range runs up to now; an end that is given but cannot be read is refused.
    const std::optional<ksef::KsefTime> to = toText.empty() ? std::nullopt : ksef::ParseKsefTime(toText);
    if (!from || (!toText.empty() && !to))
      return exception(21405, "Błąd walidacji danych wejściowych.", "dateRange");
    const ksef::KsefTime now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    ksef::KsefTime upper = to ? *to : now;
    // An end before the start is refused, and so is a span above 92 days; exactly 92 still passes.
    // An open range that starts in the future gets through here and, when restricted to the
    // storage date, ends with 420 below.
    if ((to && *to < *from) || (upper > *from && upper - *from > std::chrono::days(92)))
      return exception(21405, "Błąd walidacji danych wejściowych.",
                       "Maksymalny dozwolony okres wynosi 3 miesiące.");
    // Recorded after the checks above, so a request they refuse leaves no trace in Exports, while
    // one whose key turns out unreadable does.
    exportsAsked.push_back({subjectType, fromText, toText});
    Export exported;
    exported.ordinal = static_cast<int>(exportsAsked.size());
    try {
      exported.key = crypto::RsaOaepDecrypt(
          key.privateKeyPem, crypto::FromBase64(encryption.value("encryptedSymmetricKey", "")));
      exported.iv = crypto::FromBase64(encryption.value("initializationVector", ""));
    } catch (const crypto::CryptoError&) {
      exported.code = 415;
    }
    if (exported.key.size() != 32 || exported.iv.size() != 16) exported.code = 415;
    const bool restrict = range.value("restrictToPermanentStorageHwmDate", false);
    const ksef::KsefTime hwm = now;
    // A restricted range that starts after the present moment has nothing to give yet. This code
    // replaces a 415 set above.
    if (restrict && *from > hwm) exported.code = 420;
    if (restrict) upper = std::min(upper, hwm);
    if (exported.code == 200) {
      std::vector<std::pair<ksef::KsefTime, std::string>> chosen;
      for (const auto& [number, xml] : received) {
        const ksef::KsefTime at = storedAt[number];
        // Both ends count as inside the range, so an export that goes on from the last date
        // returns the invoice on the border again.
        if (at >= *from && at <= upper && inRole(xml, subjectType, nip)) chosen.emplace_back(at, number);
      }
      // Oldest first, so that truncation drops the newest: of three invoices with a limit of two,
      // the first two go out, and lastPermanentStorageDate is the date of the second, where the
      // next export can start.
      std::sort(chosen.begin(), chosen.end());
      const bool truncated = static_cast<int>(chosen.size()) > packageInvoices;
      if (truncated) chosen.resize(static_cast<std::size_t>(packageInvoices));
      json list = json::array();
      std::vector<archive::ZipEntry> files;
      for (const auto& [at, number] : chosen) {
        const std::string& xml = received[number];
        pugi::xml_document doc;
        doc.load_buffer(xml.data(), xml.size());
        const pugi::xml_node root = doc.document_element();
        list.push_back({{"ksefNumber", number},
                        {"invoiceNumber", childText(root, "Fa/P_2")},
                        {"issueDate", childText(root, "Fa/P_1")},
                        {"invoicingDate", ksef::KsefTimeText(at)},
                        {"acquisitionDate", ksef::KsefTimeText(at)},
                        {"permanentStorageDate", ksef::KsefTimeText(at)},
                        {"seller",
                         {{"nip", childText(root, "Podmiot1/DaneIdentyfikacyjne/NIP")},
                          {"name", childText(root, "Podmiot1/DaneIdentyfikacyjne/Nazwa")}}},
                        {"buyer",
                         {{"identifier",
                           {{"type", "Nip"}, {"value", childText(root, "Podmiot2/DaneIdentyfikacyjne/NIP")}}},
                          {"name", childText(root, "Podmiot2/DaneIdentyfikacyjne/Nazwa")}}},
                        {"netAmount", 0},
                        {"grossAmount", 0},
                        {"vatAmount", 0},
                        {"currency", childText(root, "Fa/KodWaluty")},
                        {"invoicingMode", "Online"},
                        {"invoiceType", "Vat"},
                        {"formCode", {{"systemCode", "FA (3)"}, {"schemaVersion", "1-0E"}, {"value", "FA"}}},
                        {"isSelfInvoicing", false},
                        {"hasAttachment", false},
                        {"invoiceHash", crypto::Base64(crypto::Sha256(xml))}});
        files.push_back({number + ".xml", xml});
      }
      files.push_back({"_metadata.json", json{{"invoices", list}}.dump()});
      const std::string zip = archive::WriteZip(files);
      const std::string ref = reference("EH");
      json parts = json::array();
      // A ZIP of 250 bytes with partBytes at 100 gives parts of 100, 100 and 50, numbered 1 to 3.
      // The parts are encrypted one by one with the same key and iv, so the client decrypts them
      // separately and joins the plain pieces.
      for (std::size_t at = 0, n = 1; at < zip.size(); at += partBytes, ++n) {
        const std::string plain = zip.substr(at, partBytes);
        std::string encrypted = crypto::AesCbcEncrypt(exported.key, exported.iv, plain);
        parts.push_back({{"ordinalNumber", n},
                         {"partName", fmt::format("{}-{:03}.zip.aes", ref, n)},
                         {"method", "GET"},
                         {"url", fmt::format("http://127.0.0.1:{}/storage/{}/{}", port, ref, n)},
                         {"partSize", plain.size()},
                         {"partHash", crypto::Base64(crypto::Sha256(plain))},
                         {"encryptedPartSize", encrypted.size()},
                         {"encryptedPartHash", crypto::Base64(crypto::Sha256(encrypted))},
                         {"expirationDate", isoNow(std::chrono::hours(1))}});
        exported.parts.push_back(std::move(encrypted));
      }
      exported.package = {{"invoiceCount", chosen.size()},
                          {"size", zip.size()},
                          {"parts", parts},
                          {"isTruncated", truncated},
                          {"permanentStorageHwmDate", ksef::KsefTimeText(upper)}};
      if (truncated) exported.package["lastPermanentStorageDate"] = ksef::KsefTimeText(chosen.back().first);
      exports[ref] = std::move(exported);
      return jsonAnswer(201, {{"referenceNumber", ref}});
    }
    const std::string ref = reference("EH");
    // A failed export is stored too and gets the same 201; its code shows when the state is asked
    // for.
    exports[ref] = std::move(exported);
    return jsonAnswer(201, {{"referenceNumber", ref}});
  }

  Answer exportState(const std::string& ref) {
    auto found = exports.find(ref);
    if (found == exports.end())
      return exception(21175, "Wynik zapytania o podanym identyfikatorze nie istnieje.");
    Export& e = found->second;
    // With HoldExports(2, 2) the first export is ready at once, while the second answers 100 twice
    // and is ready on the third poll. Exports before exportHoldFrom are not counted, as the first
    // condition stops the test.
    if (e.ordinal >= exportHoldFrom && e.polls++ < exportHoldPolls)
      return jsonAnswer(200, {{"status", {{"code", 100}, {"description", "Eksport faktur w toku"}}}});
    // Has to cover the codes that startExport sets, since at throws for one it does not know.
    static const std::map<int, std::string> descriptions = {
        {200, "Eksport faktur zakończony sukcesem"},
        {415, "Błąd odszyfrowania dostarczonego klucza"},
        {420, "Zakres filtrowania wykracza poza dostępny zakres danych"}};
    json answer = {{"status", {{"code", e.code}, {"description", descriptions.at(e.code)}}}};
    if (e.code == 200) {
      answer["completedDate"] = isoNow();
      answer["packageExpirationDate"] = isoNow(std::chrono::hours(24 * 7));
      answer["package"] = e.package;
    }
    return jsonAnswer(200, answer);
  }

  Answer part(const std::string& ref, int ordinal) {
    auto found = exports.find(ref);
    if (found == exports.end() || ordinal < 1 || ordinal > static_cast<int>(found->second.parts.size()))
      return {404, "", "application/xml", {}};
    const std::string& bytes = found->second.parts[static_cast<std::size_t>(ordinal - 1)];
    return {
        200, bytes, "application/octet-stream", {{"x-ms-meta-hash", crypto::Base64(crypto::Sha256(bytes))}}};
  }

  std::string addReceived(const std::string& xml, std::string number, const std::string& stored) {
    if (number.empty()) {
      pugi::xml_document doc;
      doc.load_buffer(xml.data(), xml.size());
      std::string seller = childText(doc.document_element(), "Podmiot1/DaneIdentyfikacyjne/NIP");
      // The seller's NIP goes into the number; a document that names none of ten characters
      // borrows the context's.
      if (seller.size() != 10) seller = nip;
      number = ksef::MakeKsefNumber(seller, today("%Y%m%d"), hexUpper(crypto::RandomBytes(6)));
    }
    received[number] = xml;
    const std::optional<ksef::KsefTime> at = ksef::ParseKsefTime(stored);
    // An empty or unreadable date stands for now.
    storedAt[number] =
        at ? *at : std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return number;
  }

  // An invoice by its number, to a context that is one of its parties (otherwise KSeF does not find it).
  Answer receivedInvoice(const std::string& number) {
    auto found = received.find(number);
    if (found != received.end()) {
      pugi::xml_document doc;
      doc.load_buffer(found->second.data(), found->second.size());
      const pugi::xml_node root = doc.document_element();
      bool party = childText(root, "Podmiot1/DaneIdentyfikacyjne/NIP") == nip ||
                   childText(root, "Podmiot2/DaneIdentyfikacyjne/NIP") == nip;
      for (pugi::xml_node third : root.children()) {
        std::string_view name = third.name();
        if (name.size() >= 8 && name.substr(name.size() - 8) == "Podmiot3")
          party = party || childText(third, "DaneIdentyfikacyjne/NIP") == nip;
      }
      if (party) {
        // The document goes out unharmed while the hash is taken of it with a space added, so a
        // client that checks the two finds a difference.
        const std::string hash =
            crypto::Base64(crypto::Sha256(wrongHashes ? found->second + " " : found->second));
        return Answer{200, found->second, "application/xml", {{"x-ms-meta-hash", hash}}};
      }
    }
    return exception(21164, "Faktura o podanym identyfikatorze nie istnieje.",
                     "Faktura o numerze KSeF " + number + " nie została znaleziona.");
  }

  Answer control(const std::string& path, const std::string& body) {
    // An empty or unreadable body counts as an empty object, so a bare call to /control/hold sets
    // the default of one poll.
    json j = json::parse(body.empty() ? "{}" : body, nullptr, false);
    if (j.is_discarded()) j = json::object();
    if (path == "/control/fault") {
      faults.push_back({j.value("op", ""), j.value("status", 500), j.value("times", 1),
                        j.value("retry_after", 1), j.value("action", "status")});
    } else if (path == "/control/reject") {
      rejectNext = j.value("reason", "odrzucona na życzenie testu");
    } else if (path == "/control/hold") {
      holdPolls = j.value("polls", 1);
    } else if (path == "/control/clear") {
      faults.clear();
    } else if (path == "/control/received") {
      return jsonAnswer(200, {{"ksef_number", addReceived(j.value("xml", ""), j.value("ksef_number", ""),
                                                          j.value("stored_at", ""))}});
    } else if (path == "/control/certificate-code") {
      // What KSeF's page of a KOD II address says of it: {"url", "nip", "certificate": Base64 DER}
      // answers {"problem": ""} when the certificate signed it for the NIP, else why not.
      std::string problem;
      try {
        problem = CheckCertificateCode(j.value("url", ""), j.value("nip", ""),
                                       crypto::FromBase64(j.value("certificate", "")));
      } catch (const crypto::CryptoError& e) {
        problem = std::string("the certificate does not decode: ") + e.what();
      }
      return jsonAnswer(200, {{"problem", problem}});
    } else if (path == "/control/package") {
      packageInvoices = j.value("invoices", packageInvoices);
      partBytes = j.value("part_bytes", partBytes);
    }
    json list = json::array();
    for (const KsefDouble::Invoice& invoice : invoices) {
      list.push_back({{"reference", invoice.reference},
                      {"hash", invoice.hash},
                      {"ksef_number", invoice.ksefNumber},
                      {"code", invoice.code},
                      {"offline", invoice.offline},
                      {"size", invoice.xml.size()}});
    }
    return jsonAnswer(200, {{"invoices", list}, {"calls", calls}});
  }

  // Answers the request; nothing when the connection is to be dropped.
  std::optional<Answer> handle(const bhttp::request<bhttp::string_body>& req, bool& dropAfter) {
    // Requests from different connections are answered one at a time, which the methods called
    // below count on.
    std::lock_guard lock(mutex);
    const std::string target(req.target());
    const std::string path = target.substr(0, target.find('?'));
    const bool get = req.method() == bhttp::verb::get;
    const bool post = req.method() == bhttp::verb::post;
    // Control calls come before limits, faults and tokens, so a test can steer the double while
    // those refuse the ordinary calls. They are not counted either.
    if (path.rfind("/control/", 0) == 0) return control(path, req.body());
    static const std::regex partRe("^/storage/([A-Z0-9-]{36})/([0-9]{1,4})$");
    // Parts are fetched outside /v2 and without an access token; faults and counts for them go
    // under the op "part".
    if (std::smatch part; get && std::regex_match(path, part, partRe)) {
      if (std::optional<Fault> fault = takeFault("part")) {
        if (fault->action == "drop") return std::nullopt;
        return jsonAnswer(fault->status,
                          {{"status", {{"code", fault->status}, {"description", "fault on request"}}}});
      }
      // The pattern allows at most four digits, so stoi cannot overflow.
      return this->part(part[1], std::stoi(part[2]));
    }
    if (path.rfind("/v2/", 0) != 0) return jsonAnswer(404, {{"title", "Not Found"}});
    // Keeps the slash: "/v2/auth/challenge" becomes "/auth/challenge". m refers to positions
    // inside p, so p has to live as long as the matches are read.
    const std::string p = path.substr(3);
    static const std::regex authRef("^/auth/([A-Z0-9-]{36})$");
    static const std::regex sendRe("^/sessions/online/([A-Z0-9-]{36})/invoices$");
    static const std::regex closeRe("^/sessions/online/([A-Z0-9-]{36})/close$");
    static const std::regex upoRe("^/sessions/([A-Z0-9-]{36})/invoices/ksef/([0-9A-F-]{35,36})/upo$");
    static const std::regex statusRe("^/sessions/([A-Z0-9-]{36})/invoices/([A-Z0-9-]{36})$");
    static const std::regex listRe("^/sessions/([A-Z0-9-]{36})/invoices$");
    static const std::regex sessionRe("^/sessions/([A-Z0-9-]{36})$");
    static const std::regex invoiceRe("^/invoices/ksef/([^/]+)$");
    static const std::regex exportRe("^/invoices/exports/([A-Z0-9-]{36})$");
    std::smatch m;
    std::string op;
    if (get && p == "/security/public-key-certificates")
      op = "certs";
    else if (post && p == "/auth/challenge")
      op = "challenge";
    else if (post && p == "/auth/ksef-token")
      op = "auth";
    else if (post && p == "/auth/xades-signature")
      op = "xades";
    else if (post && p == "/auth/token/redeem")
      op = "redeem";
    else if (post && p == "/auth/token/refresh")
      op = "refresh";
    else if (get && std::regex_match(p, m, authRef))
      op = "auth_status";
    else if (post && p == "/sessions/online")
      op = "open";
    else if (post && std::regex_match(p, m, sendRe))
      op = "send";
    else if (post && std::regex_match(p, m, closeRe))
      op = "close";
    else if (get && std::regex_match(p, m, upoRe))
      op = "upo";
    else if (get && std::regex_match(p, m, statusRe))
      op = "status";
    else if (get && std::regex_match(p, m, listRe))
      op = "list";
    else if (get && std::regex_match(p, m, sessionRe))
      op = "session";
    else if (get && std::regex_match(p, m, invoiceRe))
      op = "invoice";
    else if (post && p == "/invoices/exports")
      op = "export";
    else if (get && std::regex_match(p, m, exportRe))
      op = "export_status";
    else
      return jsonAnswer(404, {{"title", "Not Found"}, {"detail", p}});

    // Limits come before faults, so a refused call does not use up a fault. It is counted here
    // because takeFault, which counts otherwise, is not reached.
    if (std::optional<Answer> refused = throttle(op)) {
      ++calls[op];
      return refused;
    }
    if (std::optional<Fault> fault = takeFault(op)) {
      if (fault->action == "drop") return std::nullopt;
      if (fault->action == "drop_after") {
        // The request is carried out in full and just its answer is lost, which lets a test see
        // how a client copes when an invoice was taken in without its knowledge.
        dropAfter = true;
      } else {
        Answer answer = jsonAnswer(
            fault->status, {{"status", {{"code", fault->status}, {"description", "fault on request"}}}});
        if (fault->status == 429) {
          answer.headers.emplace_back("Retry-After", std::to_string(fault->retryAfter));
          // An injected 429 sets the same wait as a real limit, so for export and export_status a
          // call that comes too early is refused by throttle and counted as a breach.
          waitUntil[op] = std::chrono::steady_clock::now() + std::chrono::seconds(fault->retryAfter);
        }
        return answer;
      }
    }
    // The certificate and sign-in calls are left out: they come before an access token exists, and
    // those that need a token check their own kind.
    const bool needsAccess = op == "open" || op == "send" || op == "close" || op == "upo" || op == "status" ||
                             op == "list" || op == "session" || op == "invoice" || op == "export" ||
                             op == "export_status";
    if (needsAccess && !authorized(req)) return unauthorized("access token");
    if (op == "certs") return certificates();
    if (op == "challenge") return challenge();
    if (op == "auth") return ksefToken(req.body());
    if (op == "xades") return xadesSignature(req.body());
    if (op == "auth_status") return authStatus(m[1], bearer(req));
    if (op == "redeem") return redeem(bearer(req));
    if (op == "refresh") return refresh(bearer(req));
    if (op == "open") return openSession(req.body());
    if (op == "send") return sendInvoice(m[1], req.body());
    if (op == "close") {
      auto session = sessions.find(m[1]);
      if (session == sessions.end()) return exception(21173, "Brak sesji o wskazanym numerze referencyjnym.");
      // The session stays in the map, so its invoices can still be polled and confirmed after
      // closing, while sending to it is refused. Closing twice gives 204 again.
      session->second.open = false;
      return Answer{204, "", "application/json", {}};
    }
    if (op == "upo") return upo(m[1], m[2]);
    if (op == "invoice") return receivedInvoice(m[1]);
    if (op == "export") return startExport(req.body());
    if (op == "export_status") return exportState(m[1]);
    if (op == "status" || op == "list") {
      if (!sessions.count(m[1])) return exception(21173, "Brak sesji o wskazanym numerze referencyjnym.");
      json list = json::array();
      int ordinal = 0;
      for (KsefDouble::Invoice& invoice : invoices) {
        if (invoice.session != m[1].str()) continue;
        // Counted before the reference is compared, so an invoice has the same ordinal in a poll
        // and in a listing.
        ++ordinal;
        if (op == "status" && invoice.reference == m[2].str())
          return jsonAnswer(200, statusJson(invoice, ordinal, true));
        if (op == "list") list.push_back(statusJson(invoice, ordinal, false));
      }
      if (op == "status") return exception(21405, "Brak faktury o wskazanym numerze referencyjnym.");
      return jsonAnswer(200, {{"invoices", list}});
    }
    auto session = sessions.find(m[1]);
    if (session == sessions.end()) return exception(21173, "Brak sesji o wskazanym numerze referencyjnym.");
    return jsonAnswer(200,
                      {{"status", {{"code", session->second.open ? 100 : 200}, {"description", "sesja"}}},
                       {"invoiceCount", invoices.size()}});
  }

  // Runs on its own thread for the life of one connection and answers request after request while
  // the client keeps it alive. The buffer is outside the loop because a read may already take in
  // the start of the next request.
  void serve(std::shared_ptr<tcp::socket> socket) {
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(16 * 1024 * 1024);
      beast::error_code ec;
      bhttp::read(*socket, buffer, parser, ec);
      if (ec) break;
      bhttp::request<bhttp::string_body> req = parser.release();
      bool dropAfter = false;
      std::optional<Answer> answer = handle(req, dropAfter);
      // Both kinds of drop leave without writing a byte, so the client sees the connection close
      // instead of a status.
      if (!answer || dropAfter) break;
      bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(answer->status), req.version()};
      res.set(bhttp::field::content_type, answer->contentType);
      for (const auto& [name, value] : answer->headers) res.set(name, value);
      res.body() = std::move(answer->body);
      res.keep_alive(req.keep_alive());
      // Works out Content-Length from the body, so it has to follow the line that sets the body.
      res.prepare_payload();
      bhttp::write(*socket, res, ec);
      if (ec || !req.keep_alive()) break;
    }
    // Under the lock, so that a stopping double never shuts down a socket this thread is closing.
    std::lock_guard lock(connectionsMutex);
    beast::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
  }

  void acceptLoop() {
    while (!stopping) {
      auto socket = std::make_shared<tcp::socket>(io);
      beast::error_code ec;
      acceptor.accept(*socket, ec);
      // stopping is tested again because the connection that ended the wait may be the
      // destructor's own.
      if (ec || stopping) break;
      std::lock_guard lock(connectionsMutex);
      sockets.push_back(socket);
      workers.emplace_back([this, socket] { serve(socket); });
    }
  }
};

KsefDouble::KsefDouble(std::string token, std::string nip) : impl_(std::make_unique<Impl>()) {
  impl_->token = std::move(token);
  impl_->nip = std::move(nip);
  impl_->key = crypto::MakeSelfSignedRsa(2048, "KSeF test double", 30);
  impl_->publicKeyId = crypto::Base64(crypto::Sha256(crypto::PublicKeyInfo(impl_->key.certificateDer)));
  // Port 0 lets the system pick a free one, so several doubles can run side by side; the number
  // chosen is read back after listen.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Started last, since the thread reads what is set above without a lock. The port already
  // listens, so a client may connect as soon as the constructor returns.
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

// The order counts: set stopping, wake and join the accepting thread, shut down the open sockets,
// then join the workers. connectionsMutex is released before the workers are joined, because a
// worker takes it to close its socket and would otherwise wait for ever.
KsefDouble::~KsefDouble() {
  impl_->stopping = true;
  beast::error_code ignored;
  // A connection of our own wakes the blocking accept, which then sees that the double stops.
  {
    tcp::socket poke(impl_->io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), impl_->port), ignored);
  }
  if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
  impl_->acceptor.close(ignored);
  {
    // Wakes the connections still being read; one that ended has closed its socket.
    std::lock_guard lock(impl_->connectionsMutex);
    for (auto& socket : impl_->sockets) {
      // Shut down here but not closed: the blocked read then fails, and the worker closes the
      // socket itself.
      if (socket->is_open()) socket->shutdown(tcp::socket::shutdown_both, ignored);
    }
  }
  // The accepting thread has ended, so the list of workers no longer grows.
  for (std::thread& worker : impl_->workers) worker.join();
}

std::string KsefDouble::AddReceived(const std::string& xml, const std::string& ksefNumber,
                                    const std::string& storedAt) {
  std::lock_guard lock(impl_->mutex);
  return impl_->addReceived(xml, ksefNumber, storedAt);
}

// Both values must be above zero: parts of zero bytes would keep startExport's loop from
// advancing, and a truncated package reads the date of its last invoice.
void KsefDouble::SetPackageLimits(int invoices, std::size_t partBytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->packageInvoices = invoices;
  impl_->partBytes = partBytes;
}

void KsefDouble::HoldExports(int polls, int from) {
  std::lock_guard lock(impl_->mutex);
  impl_->exportHoldPolls = polls;
  impl_->exportHoldFrom = from;
}

std::vector<KsefDouble::ExportAsked> KsefDouble::Exports() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->exportsAsked;
}

int KsefDouble::LimitBreaches() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->breaches;
}

void KsefDouble::AnnounceWrongHashes(bool wrong) {
  std::lock_guard lock(impl_->mutex);
  impl_->wrongHashes = wrong;
}

// Needs no lock: the port is set in the constructor before the threads start and does not change
// afterwards.
unsigned short KsefDouble::Port() const { return impl_->port; }
std::string KsefDouble::BaseUrl() const { return fmt::format("http://127.0.0.1:{}/v2", impl_->port); }

void KsefDouble::Inject(const Fault& fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.push_back(fault);
}

void KsefDouble::RotateKey() {
  // Made before the lock is taken, because generating an RSA key takes time in which requests
  // would have to wait.
  crypto::KeyAndCertificate key = crypto::MakeSelfSignedRsa(2048, "KSeF test double", 30);
  std::lock_guard lock(impl_->mutex);
  impl_->key = std::move(key);
  // The id changes with the key, so a client that kept the old one gets 21470 and has to fetch the
  // certificates again. Open sessions go on, as their keys are already decrypted.
  impl_->publicKeyId = crypto::Base64(crypto::Sha256(crypto::PublicKeyInfo(impl_->key.certificateDer)));
}

void KsefDouble::ClearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void KsefDouble::AcceptToken(const std::string& token) {
  std::lock_guard lock(impl_->mutex);
  impl_->token = token;
  impl_->revoked = false;
}

void KsefDouble::RejectNext(const std::string& reason) {
  std::lock_guard lock(impl_->mutex);
  impl_->rejectNext = reason;
}

void KsefDouble::HoldStatus(int polls) {
  std::lock_guard lock(impl_->mutex);
  impl_->holdPolls = polls;
}

void KsefDouble::ExpireAccessTokens() {
  std::lock_guard lock(impl_->mutex);
  // The refresh tokens stay, so a client can recover by refreshing, without a new sign-in.
  impl_->accessTokens.clear();
}

// Empties the refresh tokens too, so a client has to sign in again, which fails with the KSeF
// token until AcceptToken is called. Sign-ins by certificate do not look at revoked.
void KsefDouble::RevokeToken() {
  std::lock_guard lock(impl_->mutex);
  impl_->revoked = true;
  impl_->accessTokens.clear();
  impl_->refreshTokens.clear();
}

std::vector<KsefDouble::Invoice> KsefDouble::Invoices() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->invoices;
}

int KsefDouble::Calls(const std::string& op) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->calls.find(op);
  // An op not called yet gives 0, without an entry being added to the map.
  return it == impl_->calls.end() ? 0 : it->second;
}

void KsefDouble::TrustAuthority(const std::string& caDer) {
  std::lock_guard lock(impl_->mutex);
  impl_->trustedCa = caDer;
}

void KsefDouble::AuthorizeFingerprint(const std::string& sha256Hex) {
  std::string upper = sha256Hex;
  // Fingerprints are stored in upper case and looked up letter for letter, so the caller may pass
  // either case. The cast to unsigned char is needed because toupper is undefined for negative
  // values other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::lock_guard lock(impl_->mutex);
  impl_->allowedFingerprints.insert(upper);
}

std::string KsefDouble::LastSignIn() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastSignIn;
}

std::string KsefDouble::LastDecryptedToken() const {
  std::lock_guard lock(impl_->mutex);
  // Holds what the last token sign-in carried, also when it was not the accepted token.
  return impl_->lastToken;
}

}  // namespace quorvex::testing
