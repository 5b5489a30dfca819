#pragma once
// KOD I: the address that lets anyone check an invoice in KSeF, printed as a QR code on the invoice;
// KOD II: the address that confirms who issued an offline invoice, signed with an Offline certificate.

#include <string>
#include <string_view>

namespace quorvex::ksef {

// "{qrHost}/invoice/{seller NIP}/{DD-MM-YYYY of the issue date}/{Base64URL of the SHA-256 of xml}";
// issueDate is "YYYY-MM-DD", xml the exact bytes sent.
std::string VerifyUrl(std::string_view qrHost, std::string_view sellerNip, std::string_view issueDate,
                      std::string_view xml);

// "{qrHost}/certificate/Nip/{context NIP}/{seller NIP}/{certificate serial}/{invoiceHash}/{signature}":
// invoiceHash is the Base64URL of the SHA-256 of the document; the signature (crypto::SignSha256 with
// the Offline certificate's PEM key, as Base64URL) is over the address before it, without "https://".
// Throws crypto::CryptoError when the key cannot sign.
std::string CertificateVerifyUrl(std::string_view qrHost, std::string_view contextNip,
                                 std::string_view sellerNip, std::string_view certificateSerial,
                                 std::string_view invoiceHash, std::string_view privateKeyPem);

// The text a KOD II address signs: the address up to its last "/", without "https://"; empty when it is
// not such an address.
std::string SignedPartOf(std::string_view certificateUrl);

}  // namespace quorvex::ksef
