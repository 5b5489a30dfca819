/*
 * Checks certificates with their private keys and keeps the pairs as a JSON array in one secret
 * file. An import goes from decoding and pairing through checks of type, key and expiry to a
 * rewrite of the file. Listing and signing read that file back and describe each certificate anew
 * from its own bytes, so no separate record can drift from it. The public functions that touch the
 * file take fileLock; the helpers that read or write it expect it held already.
 */
#include "apps/quorvex/ksef/certificates.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "apps/quorvex/ksef/connection.h"
#include "initializers/folders.h"
#include "platform/crypto/certificate.h"
#include "platform/files/secret_file.h"

namespace quorvex::ksef {

namespace {

using nlohmann::json;
using Part = crypto::CertificateRefused::Part;

// Reads and writes of the file, one at a time.
std::mutex fileLock;

const char* fieldOf(Part part) {
  switch (part) {
    case Part::Certificate:
      return "certificate";
    case Part::Key:
      return "key";
    case Part::Password:
      return "password";
    case Part::Pkcs12:
      return "pkcs12";
  }
  return "certificate";
}

// The type follows from the key usage: digital signature alone signs in, non-repudiation alone
// signs offline codes. A certificate with both or neither has no type, and ImportCertificate
// refuses it.
std::string typeOf(const crypto::CertificateInfo& info) {
  if (info.digitalSignature && !info.nonRepudiation) return "Authentication";
  if (info.nonRepudiation && !info.digitalSignature) return "Offline";
  return "";
}

KsefCertificate describe(const crypto::CertificateInfo& info) {
  return {info.sha256Hex, typeOf(info), info.subject, info.serialHex,
          info.validFrom, info.validTo, info.keyKind};
}

// The kept entries: {"certificate": Base64 DER, "key": PEM}.
json readEntries() {
  const std::optional<std::string> text = files::ReadSecret(CertificatesPath());
  if (!text) return json::array();
  // Parsed without exceptions: unreadable text is no array and counts as no entries.
  json entries = json::parse(*text, nullptr, false);
  return entries.is_array() ? entries : json::array();
}

void writeEntries(const json& entries) {
  // Removing the last entry deletes the file instead of leaving an empty array.
  if (entries.empty()) {
    files::RemoveSecret(CertificatesPath());
  } else {
    files::WriteSecret(CertificatesPath(), entries.dump());
  }
}

// An entry of the wrong shape or with an undecodable certificate gives nothing instead of failing
// the whole list.
std::optional<SigningCertificate> signingOf(const json& entry) {
  if (!entry.is_object() || !entry.value("certificate", json()).is_string() ||
      !entry.value("key", json()).is_string())
    return std::nullopt;
  try {
    SigningCertificate out;
    out.certificateDer = crypto::FromBase64(entry["certificate"].get<std::string>());
    out.description = describe(crypto::ReadCertificate(out.certificateDer));
    out.privateKeyPem = entry["key"].get<std::string>();
    return out;
  } catch (const crypto::CryptoError&) {
    return std::nullopt;
  }
}

std::vector<SigningCertificate> kept() {
  std::vector<SigningCertificate> out;
  for (const json& entry : readEntries()) {
    if (auto signing = signingOf(entry)) out.push_back(std::move(*signing));
  }
  // Latest expiry first, which CertificateFor relies on to take its first match; the stable sort
  // keeps equal dates in file order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.description.validTo > b.description.validTo;
  });
  return out;
}

}  // namespace

std::string CertificatesPath() { return initializers::AppPath() + "/ksef-certificates"; }

std::string IsoTime(std::chrono::sys_seconds t) { return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", t); }

KsefCertificate ImportCertificate(const CertificateUpload& upload, std::chrono::sys_seconds now) {
  crypto::CertificateAndKey pair;
  try {
    // A PKCS#12 file takes precedence: the separate certificate and key are not looked at when it
    // is given.
    if (!upload.pkcs12.empty()) {
      std::string der;
      try {
        der = crypto::FromBase64(upload.pkcs12);
      } catch (const crypto::CryptoError&) {
        throw CertificateRefusal("pkcs12", "format", "Plik PKCS#12 nie jest zapisany w Base64");
      }
      pair = crypto::ReadPkcs12(der, upload.password);
    } else {
      if (upload.certificate.empty())
        throw CertificateRefusal("certificate", "required", "Wybierz plik certyfikatu");
      if (upload.key.empty()) throw CertificateRefusal("key", "required", "Wybierz plik klucza prywatnego");
      pair = crypto::PairCertificate(upload.certificate, upload.key, upload.password);
    }
  } catch (const crypto::CertificateRefused& e) {
    const std::string field = fieldOf(e.Where());
    const std::string_view what = e.what();
    if (field == "password")
      throw CertificateRefusal(field, "password", "Hasło nie otwiera klucza prywatnego");
    // A mismatch is known only by the wording of the exception, so that text and this test must
    // change together.
    if (what.find("not the certificate's") != std::string_view::npos)
      throw CertificateRefusal(field, "mismatch", "Klucz prywatny nie pasuje do certyfikatu");
    if (field == "key") throw CertificateRefusal(field, "format", "Nie można odczytać klucza prywatnego");
    if (field == "pkcs12") throw CertificateRefusal(field, "format", "Nie można odczytać pliku PKCS#12");
    throw CertificateRefusal(field, "format", "Nie można odczytać certyfikatu");
  }
  const KsefCertificate certificate = describe(pair.certificate);
  // The refusals below point at the field the user actually filled.
  const std::string certField = upload.pkcs12.empty() ? "certificate" : "pkcs12";
  if (certificate.type.empty()) {
    throw CertificateRefusal(certField, "type",
                             "To nie jest certyfikat KSeF: brak użycia klucza Authentication ani Offline");
  }
  // "RSA 2048" gives 2048 after its four-character start and passes; "RSA 1024" falls short.
  const bool rsa =
      certificate.keyKind.rfind("RSA ", 0) == 0 && std::stoi(certificate.keyKind.substr(4)) >= 2048;
  if (certificate.keyKind != "EC P-256" && !rsa) {
    throw CertificateRefusal(certField, "algorithm",
                             "Klucz certyfikatu musi być EC P-256 albo RSA 2048, a jest",
                             certificate.keyKind);
  }
  if (certificate.validTo <= now) {
    throw CertificateRefusal(certField, "expired", "Certyfikat wygasł",
                             fmt::format("{:%d.%m.%Y}", certificate.validTo));
  }
  // The lock covers both the reading and the writing, so two imports cannot overwrite each other's
  // entry.
  std::scoped_lock lock(fileLock);
  json entries = json::array();
  for (const json& entry : readEntries()) {
    // Only an entry with the same fingerprint is dropped; one that cannot be read is carried over
    // untouched.
    const auto signing = signingOf(entry);
    if (!signing || signing->description.fingerprint != certificate.fingerprint) entries.push_back(entry);
  }
  entries.push_back({{"certificate", crypto::Base64(pair.certificate.der)}, {"key", pair.privateKeyPem}});
  crypto::Wipe(pair.privateKeyPem);
  writeEntries(entries);
  // Called with fileLock held, which is not recursive: whatever this runs must not come back to
  // these functions on the same thread.
  CredentialsChanged();
  return certificate;
}

std::vector<KsefCertificate> Certificates() {
  std::scoped_lock lock(fileLock);
  std::vector<KsefCertificate> out;
  for (const SigningCertificate& c : kept()) out.push_back(c.description);
  return out;
}

bool RemoveCertificate(const std::string& fingerprint) {
  std::scoped_lock lock(fileLock);
  json entries = json::array();
  bool found = false;
  for (const json& entry : readEntries()) {
    const auto signing = signingOf(entry);
    if (signing && signing->description.fingerprint == fingerprint) {
      found = true;
    } else {
      entries.push_back(entry);
    }
  }
  if (found) {
    writeEntries(entries);
    CredentialsChanged();
  }
  return found;
}

std::optional<SigningCertificate> CertificateFor(const std::string& type, std::chrono::sys_seconds now) {
  std::scoped_lock lock(fileLock);
  for (SigningCertificate& c : kept()) {
    // The validity starts at validFrom itself and excludes validTo: a certificate whose validTo
    // equals now is expired, as in the import.
    if (c.description.type == type && c.description.validFrom <= now && now < c.description.validTo)
      return std::move(c);
  }
  return std::nullopt;
}

}  // namespace quorvex::ksef
