#pragma once
// A KSeF stand-in for the tests, built from KSeF's published API description: it answers the calls the
// program makes on loopback (http://127.0.0.1:<port>/v2), with its own RSA key and self-signed
// certificate, decrypts what it is sent, checks hashes and sizes, validates FA(3) documents against
// the schema, refuses duplicates (seller NIP + kind + number → 440), numbers accepted invoices with a
// correct check, and answers UPOs. It can be told to fail: an operation answers a status (429 with
// Retry-After, 500, ...), or the connection drops before or after the request is handled. It exports
// the invoices it holds as KSeF does (POST /invoices/exports): by permanent storage date up to its high
// water mark, for the role asked, in a ZIP package with _metadata.json, cut after a set number of
// invoices (truncated, with the last date), split into parts each encrypted with the key the client
// sent, fetched from addresses of their own; and it keeps KSeF's published limits of the export calls
// (429 with Retry-After), counting every call made too soon.
// The same controls are open over HTTP under /control for the browser tests and the benchmark, with
// /control/certificate-code, which checks a KOD II address as KSeF's page does (certificate_code.h).

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quorvex::testing {

class KsefDouble {
 public:
  // Operations: "certs", "challenge", "auth", "auth_status", "redeem", "refresh", "open", "send",
  // "close", "status", "list", "upo", "session", "invoice", "export", "export_status", "part".
  struct Fault {
    std::string op;
    int status = 500;  // the answer, when action is "status"
    int times = 1;
    int retryAfter = 1;             // seconds, with 429
    std::string action = "status";  // "status", "drop" (before handling), "drop_after" (handled, no answer)
  };
  struct Invoice {
    std::string session;
    std::string reference;
    std::string xml;
    std::string hash;  // Base64 SHA-256
    std::string ksefNumber;
    int code = 0;
    bool offline = false;
  };

  // Accepts `token` for the seller `nip`; listens on a free loopback port at once.
  KsefDouble(std::string token, std::string nip);
  ~KsefDouble();
  KsefDouble(const KsefDouble&) = delete;
  KsefDouble& operator=(const KsefDouble&) = delete;

  unsigned short Port() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>/v2"

  void Inject(const Fault& fault);
  // Forgets the faults not yet used.
  void ClearFaults();
  // The next invoice taken gets status 450 with this reason.
  void RejectNext(const std::string& reason);
  // Every invoice stays "processing" (150) for this many status polls before it is numbered.
  void HoldStatus(int polls);
  // Access tokens stop working (401) until refreshed.
  void ExpireAccessTokens();
  // The KSeF token is revoked: authentication answers 450, refresh tokens stop working.
  void RevokeToken();
  // A new key pair and certificate replace the served ones; the old key id is refused (21470).
  void RotateKey();
  // From now on `token` is the one accepted (a revoked one is replaced).
  void AcceptToken(const std::string& token);

  // Sign-in with a XAdES-signed AuthTokenRequest (POST /auth/xades-signature): certificates issued by
  // the authority of this DER certificate are trusted (none is, until this is called).
  void TrustAuthority(const std::string& caDer);
  // The certificate of this SHA-256 (hexadecimal, any case) may sign in by "certificateFingerprint".
  void AuthorizeFingerprint(const std::string& sha256Hex);
  // "token" or "certificate" (with its subject identifier type: "certificate:certificateSubject"): how
  // the last successful sign-in was made; "" before one.
  std::string LastSignIn() const;

  // An invoice issued to the business by another seller, handed out by its KSeF number (GET
  // /invoices/ksef/{number}, operation "invoice") with its SHA-256 in x-ms-meta-hash, to a context that is
  // a party of it (Podmiot1, Podmiot2 or Podmiot3 NIP). Answers the number it was given: the NIP of
  // Podmiot1 (or of the double) and today's date, or `ksefNumber` when one is given.
  // `storedAt` is KSeF's permanent storage date of it (ISO with offset; now when empty).
  std::string AddReceived(const std::string& xml, const std::string& ksefNumber = "",
                          const std::string& storedAt = "");
  // A package holds at most `invoices` invoices (then it is truncated); its parts are at most `partBytes`.
  void SetPackageLimits(int invoices, std::size_t partBytes);
  // Exports from the `from`-th on (counted from 1) stay in preparation (100) for this many state polls.
  void HoldExports(int polls, int from = 1);
  // The exports asked for, in order.
  struct ExportAsked {
    std::string subjectType;
    std::string from;
    std::string to;
  };
  std::vector<ExportAsked> Exports() const;
  // Calls of the export endpoints made while KSeF asked to wait, or beyond its published limits.
  int LimitBreaches() const;
  // The announced hash of every received invoice is wrong from now on (a transfer that went bad).
  void AnnounceWrongHashes(bool wrong);

  // The invoices taken (numbered, refused or still processing), in order of arrival.
  std::vector<Invoice> Invoices() const;
  // How many times the operation was called (faults included).
  int Calls(const std::string& op) const;
  // The tokens the double saw decrypted (to check that the program sends exactly the configured one).
  std::string LastDecryptedToken() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::testing
