#pragma once
// Signatures over a short text with a certificate's key, as KSeF asks for the second QR code of an
// offline invoice: RSASSA-PSS with SHA-256, MGF1-SHA-256 and a 32-byte salt for an RSA key, ECDSA over
// P-256 with SHA-256 for an EC key, its value the 64 bytes R‖S (IEEE P1363) rather than DER. OpenSSL's
// EVP interface on both systems (signature_openssl.cpp).

#include <string>
#include <string_view>

#include "platform/crypto/crypto.h"

namespace quorvex::crypto {

// The signature of bytes with the PEM private key (PKCS#8 or traditional, not encrypted). CryptoError
// for a key that does not decode, an EC key on another curve than P-256, or another kind of key.
std::string SignSha256(std::string_view privateKeyPem, std::string_view bytes);

// Whether signature is such a signature of bytes by the public key of the DER certificate (an RSA
// signature must use the 32-byte salt; an EC one the 64 bytes R‖S). CryptoError for a certificate that
// does not decode.
bool VerifySha256(std::string_view certificateDer, std::string_view bytes, std::string_view signature);

}  // namespace quorvex::crypto
