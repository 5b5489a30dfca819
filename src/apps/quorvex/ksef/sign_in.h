#pragma once
// How the program signs in to KSeF: with the KSeF token, or with an Authentication certificate and a
// XAdES-signed request. The "ksef_auth" setting chooses when both are there; with only one, that one.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "apps/quorvex/ksef/certificates.h"

namespace quorvex::ksef {

struct SignIn {
  std::string method;  // "token" or "certificate"
  std::string token;
  std::optional<SigningCertificate> certificate;
  std::string subjectIdentifierType;  // with a certificate: "certificateSubject" or "certificateFingerprint"
};

// The sign-in of `preferred` ("token" or "certificate"; anything else counts as "token") when its
// credential is kept (a certificate must be valid at `now`), the other one otherwise; nothing when
// neither is.
std::optional<SignIn> ChooseSignIn(std::string_view preferred, std::chrono::sys_seconds now);

// "certificateSubject" when the subject names its holder the way KSeF reads it (serialNumber with
// PESEL/PNOPL/NIP/TINPL digits, or organizationIdentifier VATPL-…), "certificateFingerprint" otherwise.
std::string SubjectIdentifierTypeOf(std::string_view subject);

}  // namespace quorvex::ksef
