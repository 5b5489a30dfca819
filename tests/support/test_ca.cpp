/*
 * Issues X.509 certificates at run time and returns each in PEM, DER and PKCS#12 form, with its
 * private key both plain and encrypted. A request becomes a fresh key and an unsigned certificate,
 * which takes its key usage extension and is then signed by a CA created on the first call and
 * kept for the life of the process. Extensions have to be added before signing, because the
 * signature covers them. Failures caught by check() surface as std::runtime_error.
 */
#include "support/test_ca.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace quorvex::testing {

namespace {

// The free function is a template argument, so the deleter carries no state. BIO_free_all fits
// this signature; BIO_free returns int and would not.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using P12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

// Yields null when OpenSSL cannot generate the key or the value matches no case, so the caller has
// to test the result.
PKey newKey(TestKey kind) {
  switch (kind) {
    case TestKey::EcP256:
      return PKey(EVP_EC_gen("P-256"));
    case TestKey::EcP384:
      return PKey(EVP_EC_gen("P-384"));
    case TestKey::Rsa2048:
      return PKey(EVP_RSA_gen(2048));
    case TestKey::Rsa1024:
      return PKey(EVP_RSA_gen(1024));
  }
  return nullptr;
}

// The pointer leads into the BIO's own buffer, so the text is copied out by length while the BIO
// is still alive.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". For the self-signed
// root, cert and issuer are the same object.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy at the end of the list (-1), so ext still belongs to this function
  // and is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns the certificate unsigned. A null issuer makes it self-issued, with its own subject as
// issuer name.
Cert makeCertificate(EVP_PKEY* key, const std::string& commonName, const std::string& serialAttr,
                     X509* issuer, int fromDays, int toDays) {
  Cert cert(X509_new());
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[12];
  RAND_bytes(serial, sizeof serial);
  // Keeps the first byte between 0x10 and 0x7F, so the serial is positive and has no leading zero
  // byte: 0x83 becomes 0x03, then 0x13.
  serial[0] &= 0x7F;
  serial[0] |= 0x10;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Offsets are seconds from now, so -30 days is -2592000.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(fromDays) * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(toDays) * 86400);
  X509_set_pubkey(cert.get(), key);
  // This points into the certificate itself, so the entries added below change its subject
  // directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto* cn = reinterpret_cast<const unsigned char*>(commonName.c_str());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0);
  if (!serialAttr.empty()) {
    X509_NAME_add_entry_by_txt(name, "serialNumber", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(serialAttr.c_str()), -1, -1, 0);
  }
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("PL"), -1, -1,
                             0);
  // The name is copied, so this must follow the last subject entry; otherwise the root's issuer
  // and subject would differ.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

struct Authority {
  PKey key;
  Cert cert;
};

// If the set-up throws, call_once leaves the flag unset and the next call tries again.
const Authority& authority() {
  static std::once_flag once;
  static Authority ca;
  std::call_once(once, [] {
    ca.key = PKey(EVP_EC_gen("P-256"));
    ca.cert = makeCertificate(ca.key.get(), "Quorvex Test CA", "", nullptr, -30, 3650);
    addExtension(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    check(X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256()) > 0, "CA signature");
  });
  return ca;
}

// With a null output pointer i2d_X509 allocates the buffer, which has to go back through
// OPENSSL_free.
std::string der(X509* cert) {
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert, &out);
  check(n > 0, "DER");
  std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return bytes;
}

}  // namespace

TestCertificate IssueTestCertificate(const TestCertificateRequest& request) {
  const Authority& ca = authority();
  PKey key = newKey(request.key);
  check(key != nullptr, "key");
  Cert cert = makeCertificate(key.get(), request.commonName, request.serialNumberAttribute, ca.cert.get(),
                              request.validFromDays, request.validToDays);
  // TestUse::Neither matches neither test and leaves the certificate without a key usage
  // extension.
  if (request.use == TestUse::Authentication)
    addExtension(cert.get(), ca.cert.get(), NID_key_usage, "critical,digitalSignature");
  if (request.use == TestUse::Offline)
    addExtension(cert.get(), ca.cert.get(), NID_key_usage, "critical,nonRepudiation");
  check(X509_sign(cert.get(), ca.key.get(), EVP_sha256()) > 0, "signature");

  TestCertificate out;
  out.certificateDer = der(cert.get());
  out.caCertificateDer = der(ca.cert.get());
  Bio pem(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(pem.get(), cert.get());
  out.certificatePem = bioText(pem.get());
  Bio plain(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PKCS8PrivateKey(plain.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "plain key");
  out.keyPem = bioText(plain.get());
  Bio encrypted(BIO_new(BIO_s_mem()));
  // The key writer takes a non-const pointer, hence the copy. Its length is in bytes: the default
  // password has 11 characters but 12 bytes in UTF-8.
  std::string password = request.password;
  check(PEM_write_bio_PKCS8PrivateKey(encrypted.get(), key.get(), EVP_aes_256_cbc(), password.data(),
                                      static_cast<int>(password.size()), nullptr, nullptr) == 1,
        "encrypted key");
  out.encryptedKeyPem = bioText(encrypted.get());
  // The zeros select OpenSSL's default algorithms and iteration counts. No CA certificate goes
  // into the bundle; callers get it separately in caCertificateDer.
  P12 p12(PKCS12_create(request.password.c_str(), "KSeF", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  check(p12 != nullptr, "PKCS#12");
  unsigned char* p12der = nullptr;
  const int n = i2d_PKCS12(p12.get(), &p12der);
  check(n > 0, "PKCS#12 DER");
  out.pkcs12.assign(reinterpret_cast<char*>(p12der), static_cast<std::size_t>(n));
  OPENSSL_free(p12der);
  return out;
}

}  // namespace quorvex::testing
