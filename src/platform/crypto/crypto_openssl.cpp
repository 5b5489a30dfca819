/*
 * Carries out hashing, encoding, encryption and key generation with OpenSSL, taking and returning
 * bytes in std::string and reporting failures as CryptoError. Shared steps sit in helpers:
 * readCertificate decodes DER for RsaOaepEncrypt and PublicKeyInfo, oaep gives both RSA directions
 * the same padding, and aes serves both AES directions. Library objects live in owning pointers,
 * so a throw releases them, while DER buffers that OpenSSL allocates are copied and then freed
 * explicitly. Calls share no state of this code's own.
 */
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/crypto/crypto.h"
#include "platform/crypto/openssl.h"

namespace quorvex::crypto {

namespace {

using namespace openssl;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Cert readCertificate(std::string_view der) {
  const unsigned char* p = bytes(der);
  Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 advances p, so comparing it with the end refuses bytes that follow the certificate.
  if (!cert || p != bytes(der) + der.size()) throw CryptoError("the certificate does not decode");
  return cert;
}

// Must run after the encrypt or decrypt init, because these settings belong to the chosen
// operation. Both directions need the same two hashes, or decryption fails; no label is set, which
// means the empty one.
void oaep(EVP_PKEY_CTX* ctx) {
  if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) <= 0) {
    throw CryptoError("RSA-OAEP cannot be set up");
  }
}

std::string aes(std::string_view key, std::string_view iv, std::string_view in, bool encrypt) {
  if (key.size() != 32 || iv.size() != 16)
    throw CryptoError("AES-256-CBC needs a 32-byte key and a 16-byte IV");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1) {
    throw CryptoError("AES-256-CBC cannot be set up");
  }
  // Padding adds 1 to 16 bytes, so one spare block is enough: 20 bytes encrypt to 32, and 16 also
  // to 32.
  std::string out(in.size() + 16, '\0');
  int written = 0;
  int last = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &written, bytes(in), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1) {
    throw CryptoError(encrypt ? "AES-256-CBC encryption failed"
                              : "AES-256-CBC decryption failed (bad padding)");
  }
  // Cuts the spare room: 32 bytes of ciphertext holding 20 of plain text give 16 from the update
  // and 4 from the final call.
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

}  // namespace

std::string Sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw CryptoError("SHA-256 failed");
  }
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string Base64(std::string_view data) {
  // Every 3 bytes, rounded up, become 4 characters, and EVP_EncodeBlock also writes a NUL that its
  // result does not count. Five bytes need 8 + 1.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(data),
                                static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Base64Url(std::string_view data) {
  std::string out = Base64(data);
  while (!out.empty() && out.back() == '=') out.pop_back();
  // The bytes FB FF are "+/8=" in Base64 and come out as "-_8".
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) throw CryptoError("not Base64");
  // EVP_DecodeBlock itself skips white space at the ends, so the characters are checked here to
  // keep such text out.
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) throw CryptoError("not Base64");
  }
  std::string out(3 * text.size() / 4 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(text),
                                static_cast<int>(text.size()));
  if (n < 0) throw CryptoError("not Base64");
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!text.empty() && text.back() == '=') --size;
  // A second padding character takes off another byte: "TQ==" decodes to 3 bytes, and removing 2
  // leaves the single byte M.
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

std::string RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw CryptoError("no random bytes");
  }
  return out;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // Empty views may hold null pointers, so they are settled before CRYPTO_memcmp.
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

void Wipe(std::string& text) {
  // The bytes must be overwritten before clear, which only sets the length to 0 and may leave them
  // in memory. Copies of the string made elsewhere are untouched.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain) {
  return aes(key, iv, plain, true);
}

std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher) {
  return aes(key, iv, cipher, false);
}

// OAEP with SHA-256 takes up 66 bytes of the modulus, so a 2048-bit key accepts at most 256 - 66 =
// 190 bytes of plain text; longer input throws.
std::string RsaOaepEncrypt(std::string_view certificateDer, std::string_view plain) {
  Cert cert = readCertificate(certificateDer);
  // X509_get_pubkey returns a reference of our own, so the owning pointer must release it.
  PKey key(X509_get_pubkey(cert.get()));
  if (!key) throw CryptoError("the certificate has no public key");
  PKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0) throw CryptoError("RSA-OAEP cannot be set up");
  oaep(ctx.get());
  std::size_t size = 0;
  // A null output only asks for the size needed; the second call encrypts and sets the size
  // actually written.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, bytes(plain), plain.size()) <= 0) {
    throw CryptoError("RSA-OAEP encryption failed");
  }
  std::string out(size, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytes(plain),
                       plain.size()) <= 0) {
    throw CryptoError("RSA-OAEP encryption failed");
  }
  out.resize(size);
  return out;
}

std::string RsaOaepDecrypt(std::string_view privateKeyPem, std::string_view cipher) {
  Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
  PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) throw CryptoError("the private key does not decode");
  PKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0) throw CryptoError("RSA-OAEP cannot be set up");
  oaep(ctx.get());
  std::size_t size = 0;
  // The size asked for here is an upper bound, normally the modulus length, as the plain text's
  // length is known only after decryption. The resize below drops the rest.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, bytes(cipher), cipher.size()) <= 0) {
    throw CryptoError("RSA-OAEP decryption failed");
  }
  std::string out(size, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytes(cipher),
                       cipher.size()) <= 0) {
    throw CryptoError("RSA-OAEP decryption failed");
  }
  out.resize(size);
  return out;
}

std::string PublicKeyInfo(std::string_view certificateDer) {
  Cert cert = readCertificate(certificateDer);
  // The key structure still belongs to the certificate; only the encoded buffer is ours to free.
  X509_PUBKEY* info = X509_get_X509_PUBKEY(cert.get());
  unsigned char* der = nullptr;
  const int n = i2d_X509_PUBKEY(info, &der);
  if (n <= 0) throw CryptoError("the public key does not encode");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

KeyAndCertificate MakeSelfSignedRsa(int bits, const std::string& commonName, int days) {
  PKey key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  if (!key) throw CryptoError("no RSA key");
  Cert cert(X509_new());
  if (!cert) throw CryptoError("no certificate");
  // X.509 numbers its versions from 0, so 2 means version 3.
  X509_set_version(cert.get(), 2);
  // Masking to seven bits and adding 1 gives a serial from 1 to 128, never zero or negative: 0xFF
  // becomes 127 + 1.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(RandomBytes(3)[0] & 0x7F) + 1);
  // Starting a minute in the past lets a machine whose clock is slightly behind accept the
  // certificate at once.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The name is the certificate's own object, so the entry lands in its subject directly. Using
  // the same name as issuer makes it self-issued.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, bytes(commonName), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // The signature covers the fields above, so signing has to come after all of them are set.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    throw CryptoError("the certificate cannot be signed");

  KeyAndCertificate out;
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert.get(), &der);
  if (n <= 0) throw CryptoError("the certificate does not encode");
  out.certificateDer.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher is passed, so the private key is written as unencrypted PEM, which RsaOaepDecrypt
  // can read without a password.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw CryptoError("the private key does not encode");
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  out.privateKeyPem.assign(data, static_cast<std::size_t>(size));
  return out;
}

}  // namespace quorvex::crypto
