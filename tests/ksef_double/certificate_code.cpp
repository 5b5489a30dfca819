/*
 * Takes the address of a KOD II code apart at its slashes and compares the pieces with the given
 * NIP and with what the certificate says of itself. Text is compared first, then the certificate
 * is read, and the signature is verified last, so the answer names the first thing found to
 * differ. Nothing is kept between calls.
 */
#include "ksef_double/certificate_code.h"

#include <algorithm>
#include <vector>

#include "apps/quorvex/ksef/verify_url.h"
#include "platform/crypto/certificate.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/signature.h"

namespace quorvex::testing {

namespace {

// Empty pieces are kept: "a//b" gives three, so a doubled slash upsets the count of seven.
std::vector<std::string> segments(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('/', start);
    out.emplace_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Base64URL without padding → bytes; empty for text that is not Base64URL.
std::string fromBase64Url(std::string text) {
  if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") !=
      std::string::npos) {
    return {};
  }
  // Brings the text to the standard alphabet and pads it to a multiple of four: the 43 characters
  // of a SHA-256 gain one "=".
  std::replace(text.begin(), text.end(), '-', '+');
  std::replace(text.begin(), text.end(), '_', '/');
  while (text.size() % 4 != 0) text += '=';
  try {
    return crypto::FromBase64(text);
  } catch (const crypto::CryptoError&) {
    return {};
  }
}

}  // namespace

std::string CheckCertificateCode(const std::string& url, const std::string& nip,
                                 const std::string& certificateDer) {
  const std::string signedPart = ksef::SignedPartOf(url);
  if (signedPart.empty()) return "not an https address";
  // host / "certificate" / "Nip" / context / seller / serial / hash, then the signature
  const std::vector<std::string> parts = segments(signedPart);
  if (parts.size() != 7 || parts[1] != "certificate") return "not a certificate address";
  if (parts[2] != "Nip" || parts[3] != nip) return "another context: " + parts[2] + " " + parts[3];
  if (parts[4] != nip) return "another seller: " + parts[4];
  if (fromBase64Url(parts[6]).size() != 32) return "the invoice's hash is not a SHA-256 in Base64URL";
  const crypto::CertificateInfo info = crypto::ReadCertificate(certificateDer);
  if (parts[5] != info.serialHex) return "another certificate: " + parts[5];
  if (!info.nonRepudiation || info.digitalSignature) return "not an Offline certificate";
  // The signature follows the last slash, outside the part that it signs.
  const std::string signature = fromBase64Url(url.substr(url.rfind('/') + 1));
  if (signature.empty()) return "the signature is not Base64URL";
  if (!crypto::VerifySha256(certificateDer, signedPart, signature)) return "the signature does not verify";
  return "";
}

}  // namespace quorvex::testing
