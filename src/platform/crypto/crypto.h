#pragma once
// The cryptography KSeF asks for: SHA-256, Base64 and Base64URL, random bytes, AES-256-CBC with PKCS#7
// padding, RSA-OAEP (SHA-256, MGF1-SHA-256, empty label) under the public key of an X.509 certificate,
// and, for the program's test double, a new RSA key with its self-signed certificate. Nothing here is
// written by hand: every primitive is OpenSSL's EVP interface, on Linux and Windows alike
// (crypto_openssl.cpp).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::crypto {

// A refused input (a certificate or key that does not decode, a ciphertext that does not decrypt) or a
// failure of the system's library; what() says which operation failed.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 32-byte SHA-256 digest of bytes.
std::string Sha256(std::string_view bytes);

// Standard Base64 with padding (RFC 4648 section 4).
std::string Base64(std::string_view bytes);
// Base64URL without padding (RFC 4648 section 5).
std::string Base64Url(std::string_view bytes);
// Decodes standard Base64 (padding required, no line breaks); throws CryptoError on any other text.
std::string FromBase64(std::string_view text);

// n bytes from the system's cryptographic random generator.
std::string RandomBytes(std::size_t n);

// Whether a and b are the same bytes, compared in a time that does not depend on where they differ
// (their lengths are compared first and are no secret).
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// Overwrites the bytes of text with zeros in a way the compiler does not drop, then empties it.
void Wipe(std::string& text);

// AES-256-CBC with PKCS#7 padding; key 32 bytes, iv 16 bytes (CryptoError otherwise). Decrypt throws
// CryptoError when the padding is wrong.
std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain);
std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher);

// RSAES-OAEP with SHA-256 and MGF1-SHA-256 under the RSA public key of the DER certificate.
std::string RsaOaepEncrypt(std::string_view certificateDer, std::string_view plain);
// The reverse, with a PEM private key.
std::string RsaOaepDecrypt(std::string_view privateKeyPem, std::string_view cipher);

// The DER SubjectPublicKeyInfo of the DER certificate.
std::string PublicKeyInfo(std::string_view certificateDer);

// A new RSA key pair and a self-signed certificate for it, valid from now for `days`.
struct KeyAndCertificate {
  std::string privateKeyPem;
  std::string certificateDer;
};
KeyAndCertificate MakeSelfSignedRsa(int bits, const std::string& commonName, int days);

}  // namespace quorvex::crypto
