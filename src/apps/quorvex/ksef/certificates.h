#pragma once
// The user's KSeF certificates: imported with their private keys, told apart by type (Authentication
// signs in, Offline signs the second QR code of offline invoices), and kept, keys included, only in
// the private file of platform/files/secret_file.h, never in the database, a log or an answer.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex::ksef {

// What the program shows of a certificate; never its key.
struct KsefCertificate {
  std::string fingerprint;  // SHA-256 of the DER, upper-case hexadecimal
  std::string type;         // "Authentication" or "Offline"
  std::string subject;
  std::string serial;  // upper-case hexadecimal
  std::chrono::sys_seconds validFrom{};
  std::chrono::sys_seconds validTo{};
  std::string keyKind;  // "EC P-256" or "RSA 2048"
};

// A certificate with its key, for signing.
struct SigningCertificate {
  KsefCertificate description;
  std::string certificateDer;
  std::string privateKeyPem;
};

// What the user sends: the certificate (PEM or Base64 DER) with its PEM key, or a PKCS#12 file as
// Base64; the password of the key or file.
struct CertificateUpload {
  std::string certificate;
  std::string key;
  std::string pkcs12;
  std::string password;
};

// A refused import: the field at fault ("certificate", "key", "password", "pkcs12"), the refusal's
// name ("format", "password", "mismatch", "type", "algorithm", "expired", "required"), a sentence
// for the user (Polish, translated by the caller) and the value it names ("17.12.2026"), if any.
class CertificateRefusal : public std::runtime_error {
 public:
  CertificateRefusal(std::string field, std::string rule, const std::string& message, std::string detail = "")
      : std::runtime_error(message),
        field_(std::move(field)),
        rule_(std::move(rule)),
        detail_(std::move(detail)) {}
  const std::string& Field() const { return field_; }
  const std::string& Rule() const { return rule_; }
  const std::string& Detail() const { return detail_; }

 private:
  std::string field_;
  std::string rule_;
  std::string detail_;
};

// The file of the certificates and keys: "<application folder>/ksef-certificates".
std::string CertificatesPath();

// Checks the upload (key and certificate match; EC P-256 or RSA of 2048 bits or more; the type read
// from the key usage; not expired at `now`) and keeps it, replacing a certificate of the same
// fingerprint. Throws CertificateRefusal; std::runtime_error when the file cannot be written.
KsefCertificate ImportCertificate(
    const CertificateUpload& upload,
    std::chrono::sys_seconds now =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));

// The kept certificates, the latest-expiring first.
std::vector<KsefCertificate> Certificates();

// Removes the certificate and its key; false when there is none of that fingerprint.
bool RemoveCertificate(const std::string& fingerprint);

// The certificate of the type ("Authentication" or "Offline") valid at `now` that expires last, with its key.
std::optional<SigningCertificate> CertificateFor(const std::string& type, std::chrono::sys_seconds now);

// "2026-12-18T05:00:00Z"
std::string IsoTime(std::chrono::sys_seconds t);

}  // namespace quorvex::ksef
