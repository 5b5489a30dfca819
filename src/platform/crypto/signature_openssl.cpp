/*
 * Signs and verifies texts with SHA-256 through OpenSSL's EVP interface, choosing RSASSA-PSS or
 * ECDSA by the kind of key. Both directions load a key, classify it with isRsa, initialise a
 * digest context and, for RSA only, apply the same pss settings before any data is processed.
 * OpenSSL handles ECDSA signatures as DER while callers see the fixed 64 bytes, so signing ends
 * with fixedOf and verifying starts with derOf.
 */
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "platform/crypto/openssl.h"
#include "platform/crypto/signature.h"

namespace quorvex::crypto {

namespace {

using namespace openssl;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EcSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

constexpr int kFieldBytes = 32;  // one of R and S on P-256
// As long as the SHA-256 digest. Signing and verifying share it, so a PSS signature with another
// salt length does not verify.
constexpr int kSaltBytes = 32;

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The key's kind: RSA, or EC on P-256; CryptoError for any other.
bool isRsa(EVP_PKEY* key) {
  // A key restricted to PSS has an identifier of its own and is refused with the other kinds.
  const int id = EVP_PKEY_get_base_id(key);
  if (id == EVP_PKEY_RSA) return true;
  if (id == EVP_PKEY_EC) {
    char curve[64] = {};
    std::size_t length = 0;
    // OpenSSL reports P-256 under the name prime256v1.
    if (EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &length) == 1 &&
        std::string_view(curve, length) == "prime256v1") {
      return false;
    }
    throw CryptoError("an EC key must be on the P-256 curve");
  }
  throw CryptoError("the key is neither RSA nor EC P-256");
}

// Needs the context that the digest initialisation has filled in, so it runs after that call.
// Without it an RSA key would use PKCS#1 v1.5 padding.
void pss(EVP_PKEY_CTX* ctx) {
  if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, kSaltBytes) <= 0) {
    throw CryptoError("RSASSA-PSS cannot be set up");
  }
}

// DER ECDSA-Sig-Value → R‖S, each 32 bytes big-endian.
std::string fixedOf(std::string_view der) {
  const unsigned char* p = bytesOf(der);
  EcSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) throw CryptoError("the ECDSA signature does not decode");
  std::string out(2 * kFieldBytes, '\0');
  auto* at = reinterpret_cast<unsigned char*>(out.data());
  // DER drops leading zero bytes, so each number is padded on the left: an R of 31 bytes gets one
  // zero in front. A number longer than 32 bytes makes the call fail.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), at, kFieldBytes) != kFieldBytes ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), at + kFieldBytes, kFieldBytes) != kFieldBytes) {
    throw CryptoError("the ECDSA signature does not fit P-256");
  }
  return out;
}

// R‖S → DER; empty when it is not 64 bytes.
std::string derOf(std::string_view fixed) {
  if (fixed.size() != 2 * kFieldBytes) return {};
  EcSig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(bytesOf(fixed), kFieldBytes, nullptr);
  BIGNUM* s = BN_bin2bn(bytesOf(fixed) + kFieldBytes, kFieldBytes, nullptr);
  // ECDSA_SIG_set0 takes over r and s only on success, so the failure branch frees them itself;
  // BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    throw CryptoError("no memory for an ECDSA signature");
  }
  unsigned char* der = nullptr;
  // Given a null pointer, the encoder allocates the buffer, which OPENSSL_free releases after the
  // copy.
  const int n = i2d_ECDSA_SIG(sig.get(), &der);
  if (n <= 0) throw CryptoError("the ECDSA signature does not encode");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::string SignSha256(std::string_view privateKeyPem, std::string_view bytes) {
  Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
  PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) throw CryptoError("the private key does not decode");
  const bool rsa = isRsa(key.get());
  MdCtx md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* ctx = nullptr;  // owned by md
  if (!md || EVP_DigestSignInit(md.get(), &ctx, EVP_sha256(), nullptr, key.get()) <= 0) {
    throw CryptoError("the signature cannot be set up");
  }
  if (rsa) pss(ctx);
  std::size_t size = 0;
  // This call only reports the largest possible size. A DER signature varies in length, so the
  // second call sets the real one.
  if (EVP_DigestSign(md.get(), nullptr, &size, bytesOf(bytes), bytes.size()) <= 0) {
    throw CryptoError("signing failed");
  }
  std::string out(size, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytesOf(bytes),
                     bytes.size()) <= 0) {
    throw CryptoError("signing failed");
  }
  out.resize(size);
  return rsa ? out : fixedOf(out);
}

bool VerifySha256(std::string_view certificateDer, std::string_view bytes, std::string_view signature) {
  const unsigned char* p = bytesOf(certificateDer);
  Cert cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
  if (!cert) throw CryptoError("the certificate does not decode");
  PKey key(X509_get_pubkey(cert.get()));
  if (!key) throw CryptoError("the certificate has no public key");
  const bool rsa = isRsa(key.get());
  const std::string value = rsa ? std::string(signature) : derOf(signature);
  // An EC signature of the wrong length, or an empty RSA one, is a failed check and not an
  // exception.
  if (value.empty()) return false;
  MdCtx md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* ctx = nullptr;
  if (!md || EVP_DigestVerifyInit(md.get(), &ctx, EVP_sha256(), nullptr, key.get()) <= 0) {
    throw CryptoError("the verification cannot be set up");
  }
  if (rsa) pss(ctx);
  // Only 1 means valid; 0 and the negative results for malformed signatures both give false.
  return EVP_DigestVerify(md.get(), bytesOf(value), value.size(), bytesOf(bytes), bytes.size()) == 1;
}

}  // namespace quorvex::crypto
