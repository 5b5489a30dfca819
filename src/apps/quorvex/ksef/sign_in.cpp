/*
 * Picks the credentials for KSeF: the preferred of token and certificate, or the other when that
 * one is missing.
 */
#include "apps/quorvex/ksef/sign_in.h"

#include <regex>

#include "apps/quorvex/ksef/connection.h"

namespace quorvex::ksef {

// An identifier counts only at the start of a subject field and with enough digits:
// "O=X,serialNumber=TINPL-1234567890" gives certificateSubject, nine digits give
// certificateFingerprint.
std::string SubjectIdentifierTypeOf(std::string_view subject) {
  static const std::regex named(
      R"((^|,)(serialNumber=(PNOPL|PESEL)[^,]*?\d{11}|serialNumber=(TINPL|NIP)[^,]*?\d{10}|organizationIdentifier=VATPL[^,]*?\d{10}))");
  return std::regex_search(subject.begin(), subject.end(), named) ? "certificateSubject"
                                                                  : "certificateFingerprint";
}

std::optional<SignIn> ChooseSignIn(std::string_view preferred, std::chrono::sys_seconds now) {
  std::optional<SignIn> byToken;
  if (std::optional<std::string> token = Token()) byToken = SignIn{"token", *token, std::nullopt, ""};
  std::optional<SignIn> byCertificate;
  if (std::optional<SigningCertificate> certificate = CertificateFor("Authentication", now)) {
    const std::string type = SubjectIdentifierTypeOf(certificate->description.subject);
    byCertificate = SignIn{"certificate", "", std::move(certificate), type};
  }
  // Any preference other than "certificate" means the token first; with neither at hand the answer
  // is empty.
  if (preferred == "certificate") return byCertificate ? byCertificate : byToken;
  return byToken ? byToken : byCertificate;
}

}  // namespace quorvex::ksef
