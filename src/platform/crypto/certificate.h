#pragma once
// X.509 certificates with their private keys, as a user imports them: a certificate as PEM or DER
// with a PKCS#8 key (encrypted under a password, or plain), or both in one PKCS#12 file. Reads what
// the certificate says (subject, serial, validity, key usage, key kind) and whether the key belongs to
// it. OpenSSL's X509/PKCS12/EVP interfaces on both systems (certificate_openssl.cpp); nothing is
// hand-written.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/crypto/crypto.h"

namespace quorvex::crypto {

// An input refused, with the part at fault: the certificate, the key, the password or the PKCS#12 file.
class CertificateRefused : public CryptoError {
 public:
  enum class Part { Certificate, Key, Password, Pkcs12 };
  CertificateRefused(Part part, const std::string& what) : CryptoError(what), part_(part) {}
  Part Where() const { return part_; }

 private:
  Part part_;
};

// What a certificate says about itself.
struct CertificateInfo {
  std::string der;
  std::string sha256Hex;  // the SHA-256 of the DER, 64 upper-case hexadecimal digits
  std::string subject;    // RFC 2253 form in UTF-8: "CN=Jan Kowalski,2.5.4.5=TINPL-1234567890,C=PL"
  std::string serialHex;  // upper-case hexadecimal, no leading zeros
  std::chrono::sys_seconds validFrom{};
  std::chrono::sys_seconds validTo{};
  bool digitalSignature = false;  // keyUsage bits; both false when the extension is absent
  bool nonRepudiation = false;
  std::string keyKind;  // "EC P-256", "RSA 2048" (the modulus' bits), or the algorithm's name
};

// A certificate with its private key as plain PKCS#8 PEM.
struct CertificateAndKey {
  CertificateInfo certificate;
  std::string privateKeyPem;
};

// The certificate in PEM, or in DER given as Base64 (white space ignored) or as raw bytes.
// CertificateRefused(Certificate) when it does not decode.
CertificateInfo ReadCertificate(std::string_view text);

// The certificate with the PEM private key (encrypted PKCS#8 under password, or plain). Refuses a key
// that does not decode (Key), a wrong password (Password), and a key that is not the certificate's (Key).
CertificateAndKey PairCertificate(std::string_view certificateText, std::string_view keyPem,
                                  std::string_view password);

// The certificate and key of a PKCS#12 file (DER bytes). Refuses a file that does not decode (Pkcs12),
// a wrong password (Password), a file without a key and certificate or whose key is not the
// certificate's (Pkcs12).
CertificateAndKey ReadPkcs12(std::string_view der, std::string_view password);

// Whether the DER certificate was issued and signed by the DER certificate of `issuer`.
bool IssuedBy(std::string_view certificateDer, std::string_view issuerDer);

}  // namespace quorvex::crypto
