#pragma once
// The KSeF API 2.0 as the program uses it: authentication with a KSeF token (public keys, challenge,
// the token encrypted under KSeF's key, polling, redeem and refresh of the access token), one online
// session at a time, invoices sent encrypted with their hashes and sizes, their statuses, the session's
// invoice list, closing, the per-invoice receipt (UPO), one invoice by its KSeF number (the purchases
// the business receives), and the export of invoices in encrypted packages (started with a new AES
// key sent under KSeF's key, its state polled, its parts fetched from the addresses KSeF names).
// Blocking calls; one thread at a time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::ksef {

// Why a call got no useful answer. The sending queue decides from the kind what to do next.
class KsefCallError : public std::runtime_error {
 public:
  enum class Kind {
    Network,       // no answer at all: refused, dropped, timed out (the outcome of a send is unknown)
    Throttled,     // 429: wait RetryAfter
    Server,        // 5xx: try again later
    AuthRejected,  // the token was refused (expired, revoked, wrong): a new token is needed
    Refused,       // any other refusal (4xx with KSeF's code and description)
  };
  KsefCallError(Kind kind, std::string message, int code = 0, std::chrono::seconds retryAfter = {})
      : std::runtime_error(std::move(message)), kind_(kind), code_(code), retryAfter_(retryAfter) {}
  Kind GetKind() const { return kind_; }
  int Code() const { return code_; }  // KSeF's exception or status code, or the HTTP status
  std::chrono::seconds RetryAfter() const { return retryAfter_; }

 private:
  Kind kind_;
  int code_;
  std::chrono::seconds retryAfter_;
};

// The status of one invoice of a session.
struct InvoiceStatus {
  int code = 0;  // 100 accepted, 150 processing, 200 numbered, 440 duplicate, 450 refused, ...
  std::string description;
  std::vector<std::string> details;
  std::string referenceNumber;
  std::string invoiceHash;
  std::string ksefNumber;
  std::string originalKsefNumber;  // of a duplicate (440)
};

// An invoice as KSeF hands it out: the document's bytes and the SHA-256 KSeF announced for them (Base64,
// from x-ms-meta-hash; empty when KSeF sent none).
struct FetchedInvoice {
  std::string xml;
  std::string announcedHash;
};

// An export KSeF took: its reference and the AES-256 key and IV its package parts are encrypted with.
struct StartedExport {
  std::string reference;
  std::string key;
  std::string iv;
};

// One part of an export's package, as the export's state names it.
struct PackagePart {
  int ordinal = 0;
  std::string url;  // pre-signed: fetched without the access token
  int64_t partSize = 0;
  std::string partHash;  // Base64 SHA-256 of the part, decrypted
  int64_t encryptedPartSize = 0;
  std::string encryptedPartHash;
};

// The state of an export: 100 in progress, 200 done (with the package), 210 expired, 415 the key could
// not be decrypted, 420 its range starts after the high water mark, 500/550 failed.
struct ExportState {
  int code = 0;
  std::string description;
  std::vector<std::string> details;
  bool hasPackage = false;
  int64_t invoiceCount = 0;
  std::vector<PackagePart> parts;
  bool truncated = false;
  std::string lastPermanentStorageDate;  // with a truncated package
  std::string permanentStorageHwmDate;
};

struct OnlineSession {
  std::string reference;
  std::string key;  // AES-256 key and IV of the session's invoices
  std::string iv;
  std::chrono::system_clock::time_point validUntil;
};

// An Authentication certificate to sign in with: the AuthTokenRequest for KSeF's challenge, signed
// XAdES-BES, names the subject by "certificateSubject" or "certificateFingerprint".
struct CertificateCredential {
  std::string certificateDer;
  std::string privateKeyPem;
  std::string subjectIdentifierType = "certificateSubject";
};

class KsefClient {
 public:
  // apiBase ends in "/v2"; nip is the context (the seller); token is the KSeF token.
  KsefClient(std::string apiBase, std::string nip, std::string token,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The same, signing in with a certificate instead of a token.
  KsefClient(std::string apiBase, std::string nip, CertificateCredential certificate,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

  const std::string& Nip() const { return nip_; }
  const std::string& ApiBase() const { return apiBase_; }

  // Makes sure an access token is held: refreshes it when it ran out, authenticates afresh otherwise.
  void Authenticate();

  // Opens an online session for FA(3) with a new AES key (encrypted under KSeF's key).
  OnlineSession OpenSession();
  // Sends the exact bytes of the document in the session; answers the invoice's reference number.
  std::string SendInvoice(const OnlineSession& session, std::string_view xml, bool offlineMode);
  InvoiceStatus Status(const std::string& sessionRef, const std::string& invoiceRef);
  // Every invoice KSeF took in the session, in its order.
  std::vector<InvoiceStatus> SessionInvoices(const std::string& sessionRef);
  void CloseSession(const std::string& sessionRef);
  // The UPO of the numbered invoice as KSeF's XML bytes.
  std::string Upo(const std::string& sessionRef, const std::string& ksefNumber);

  // One invoice by its KSeF number (GET /invoices/ksef/{number}), as any of its parties may read it.
  FetchedInvoice Invoice(const std::string& ksefNumber);

  // Starts an export (POST /invoices/exports) of the invoices where the business is `subjectType`
  // ("Subject1", "Subject2", "Subject3", "SubjectAuthorized"), by KSeF's permanent storage date from
  // `from`, to `to` when given, never past the high water mark; with a fresh AES key.
  StartedExport StartExport(const std::string& subjectType, const std::string& from, const std::string& to);
  ExportState Export(const std::string& reference);
  // The part's encrypted bytes, checked against its announced size and hash (KsefCallError Server
  // otherwise, as for a transfer that went wrong).
  std::string DownloadPart(const PackagePart& part);

 private:
  struct Answer {
    long status = 0;
    std::string body;
    std::string metaHash;  // x-ms-meta-hash, when sent
  };
  struct Certificate {
    std::string der;
    std::string publicKeyId;
  };
  // One call; 401 → refresh (or a new authentication) and once more. Throws KsefCallError for anything
  // but 2xx.
  Answer call(const std::string& method, const std::string& path, const std::string& body, bool authorized,
              const std::string& accept = "application/json");
  Answer raw(const std::string& method, const std::string& path, const std::string& body,
             const std::string& bearer, const std::string& accept,
             const std::string& contentType = "application/json");
  const Certificate& certificate(std::string_view usage, bool refresh = false);
  void authenticate();
  // Starts a sign-in: its reference number and authentication token.
  std::pair<std::string, std::string> startWithToken();
  std::pair<std::string, std::string> startWithCertificate();
  bool refresh();

  std::string apiBase_;
  std::string nip_;
  std::string token_;
  std::optional<CertificateCredential> certificate_;
  std::chrono::milliseconds timeout_;
  std::optional<Certificate> tokenKey_;
  std::optional<Certificate> symmetricKey_;
  std::chrono::system_clock::time_point keysRead_{};
  std::string accessToken_;
  std::string refreshToken_;
};

// The unsigned AuthTokenRequest (auth/token/2.0) for KSeF's challenge in the context of the NIP.
std::string AuthTokenRequest(std::string_view challenge, std::string_view nip,
                             std::string_view subjectIdentifierType);

// The KSeF code and description of an error body (either error form), "" when there is none.
std::pair<int, std::string> KsefErrorOf(std::string_view body);

}  // namespace quorvex::ksef
