#pragma once
// KOD II as KSeF checks it when someone opens the address printed on an offline invoice: the issuer's
// Offline certificate, the context and seller NIP, and the signature over the address made with the
// certificate's key (RSASSA-PSS with a 32-byte salt, or ECDSA P-256 as R‖S).

#include <string>

namespace quorvex::testing {

// "" when `url` is a KOD II address that the DER certificate signed: its serial is the certificate's,
// the certificate is of the Offline type, the context is "Nip" with `nip`, the seller is `nip`, and the
// signature verifies with the certificate's public key. Otherwise why not, in a few words.
std::string CheckCertificateCode(const std::string& url, const std::string& nip,
                                 const std::string& certificateDer);

}  // namespace quorvex::testing
