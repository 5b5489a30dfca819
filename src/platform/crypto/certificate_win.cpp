#include "platform/crypto/certificate.h"

// Windows reads certificates through CryptoAPI in a later change; until then an import is refused
// with a message, never half done.
namespace quorvex::crypto {

namespace {
[[noreturn]] void unavailable() {
  throw CertificateRefused(CertificateRefused::Part::Certificate,
                           "KSeF certificates cannot be imported on this system yet");
}
}  // namespace

CertificateInfo ReadCertificate(std::string_view) { unavailable(); }

CertificateAndKey PairCertificate(std::string_view, std::string_view, std::string_view) { unavailable(); }

CertificateAndKey ReadPkcs12(std::string_view, std::string_view) { unavailable(); }

bool IssuedBy(std::string_view, std::string_view) { return false; }

}  // namespace quorvex::crypto
