/*
 * Turns certificate and key text, or a PKCS#12 file, into plain C++ values through OpenSSL. Input
 * is decoded into an X509 and, for an import with a key, an EVP_PKEY, both held by owning
 * pointers; pair then checks that the two match before describe reads the fields and plainPem
 * writes the key. Refusals carry the part at fault, chosen at the step that failed. OpenSSL keeps
 * its errors in a per-thread queue, so the code clears it around calls whose failure it reports by
 * exception or result.
 */
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <ctime>
#include <memory>

#include "platform/crypto/certificate.h"
#include "platform/crypto/openssl.h"

namespace quorvex::crypto {

namespace {

using namespace openssl;
using P12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using Bits = std::unique_ptr<ASN1_BIT_STRING, Deleter<ASN1_BIT_STRING, ASN1_BIT_STRING_free>>;
using Stack = std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>;

using Part = CertificateRefused::Part;

// The BIO reads the caller's bytes in place without copying them, so they must outlive it.
Bio memory(std::string_view bytes) {
  Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) throw CryptoError("no memory for a certificate");
  return bio;
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which is why the text is copied out before the
  // BIO is freed.
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::chrono::sys_seconds timeOf(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) throw CertificateRefused(Part::Certificate, "bad validity date");
  using namespace std::chrono;
  // struct tm counts years from 1900 and months from 0, so 124, 0, 15 becomes 2024-01-15. The
  // fields are already UTC, so no time zone enters the sum.
  const sys_days day = year(tm.tm_year + 1900) / month(static_cast<unsigned>(tm.tm_mon + 1)) /
                       static_cast<unsigned>(tm.tm_mday);
  return day + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

std::string keyKind(EVP_PKEY* key) {
  const int id = EVP_PKEY_get_base_id(key);
  if (id == EVP_PKEY_RSA) return "RSA " + std::to_string(EVP_PKEY_get_bits(key));
  if (id == EVP_PKEY_EC) {
    char curve[64] = {};
    std::size_t length = 0;
    // OpenSSL calls P-256 prime256v1; other curves keep the library's name, as in "EC secp384r1".
    if (EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &length) == 1 &&
        std::string_view(curve, length) == "prime256v1") {
      return "EC P-256";
    }
    return "EC " + std::string(curve, length);
  }
  const char* name = OBJ_nid2sn(id);
  return name ? name : "unknown";
}

CertificateInfo describe(X509* cert) {
  CertificateInfo info;
  // A null pointer makes i2d_X509 allocate the buffer itself, which must go back through
  // OPENSSL_free once copied.
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  if (n <= 0) throw CertificateRefused(Part::Certificate, "the certificate does not encode");
  info.der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  info.sha256Hex = hex(Sha256(info.der));

  Bio bio(BIO_new(BIO_s_mem()));
  // Without ASN1_STRFLGS_ESC_MSB, letters outside ASCII stay as UTF-8 instead of turning into
  // backslash escapes of their bytes.
  X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  info.subject = bioText(bio.get());

  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (!serial) throw CertificateRefused(Part::Certificate, "the certificate has no serial number");
  char* serialText = BN_bn2hex(serial.get());
  info.serialHex = serialText;
  OPENSSL_free(serialText);

  info.validFrom = timeOf(X509_get0_notBefore(cert));
  info.validTo = timeOf(X509_get0_notAfter(cert));

  // An absent extension gives null and leaves both flags false. In keyUsage, bit 0 is
  // digitalSignature and bit 1 nonRepudiation.
  Bits usage(static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, nullptr, nullptr)));
  if (usage) {
    info.digitalSignature = ASN1_BIT_STRING_get_bit(usage.get(), 0) == 1;
    info.nonRepudiation = ASN1_BIT_STRING_get_bit(usage.get(), 1) == 1;
  }
  // This key is borrowed from the certificate and must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (!key) throw CertificateRefused(Part::Certificate, "the certificate's public key does not decode");
  info.keyKind = keyKind(key);
  return info;
}

Cert parseCertificate(std::string_view text) {
  ERR_clear_error();
  if (text.find("-----BEGIN") != std::string_view::npos) {
    Bio bio = memory(text);
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) throw CertificateRefused(Part::Certificate, "the certificate's PEM does not decode");
    return cert;
  }
  std::string der(text);
  // DER starts with the SEQUENCE tag 0x30, so any other first byte is taken as Base64. The two do
  // not clash: the top six bits of 0x30 are 12, which makes Base64 of a certificate start with M.
  if (!der.empty() && der.front() != '\x30') {
    std::string compact;
    // FromBase64 refuses line breaks and spaces, so wrapped text is joined first.
    for (char c : text) {
      if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    try {
      der = FromBase64(compact);
    } catch (const CryptoError&) {
      throw CertificateRefused(Part::Certificate, "the certificate is neither PEM nor Base64 DER");
    }
  }
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 moves p past what it read; stopping short of the end means extra bytes after the
  // certificate, which are refused too.
  if (!cert || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    throw CertificateRefused(Part::Certificate, "the certificate's DER does not decode");
  return cert;
}

// With no cipher given, the PKCS#8 text comes out unencrypted, so the result is secret.
std::string plainPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw CryptoError("the private key does not encode");
  return bioText(bio.get());
}

// The caller chooses the part blamed for a mismatch: Key when the key came as separate PEM, Pkcs12
// when both came from one file.
CertificateAndKey pair(X509* cert, EVP_PKEY* key, Part mismatch) {
  ERR_clear_error();
  if (X509_check_private_key(cert, key) != 1) {
    ERR_clear_error();
    throw CertificateRefused(mismatch, "the private key is not the certificate's");
  }
  return {describe(cert), plainPem(key)};
}

}  // namespace

CertificateInfo ReadCertificate(std::string_view text) { return describe(parseCertificate(text).get()); }

CertificateAndKey PairCertificate(std::string_view certificateText, std::string_view keyPem,
                                  std::string_view password) {
  Cert cert = parseCertificate(certificateText);
  if (keyPem.find("-----BEGIN") == std::string_view::npos)
    throw CertificateRefused(Part::Key, "the private key is not PEM");
  // The word appears both in the PKCS#8 header and in the Proc-Type line of older encrypted PEM
  // keys.
  const bool encrypted = keyPem.find("ENCRYPTED") != std::string_view::npos;
  if (encrypted && password.empty()) throw CertificateRefused(Part::Password, "the key needs its password");
  std::string pass(password);
  Bio bio = memory(keyPem);
  ERR_clear_error();
  // With no callback, the last argument is read as a NUL-terminated password, hence the
  // std::string copy. Being non-null even when empty, it also keeps OpenSSL from prompting on the
  // terminal.
  PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, pass.data()));
  Wipe(pass);
  if (!key) {
    ERR_clear_error();
    // The null key does not tell why reading failed, so the earlier test for encryption decides
    // between Password and Key.
    if (encrypted) throw CertificateRefused(Part::Password, "the password does not open the key");
    throw CertificateRefused(Part::Key, "the private key does not decode");
  }
  return pair(cert.get(), key.get(), Part::Key);
}

bool IssuedBy(std::string_view certificateDer, std::string_view issuerDer) {
  try {
    Cert cert = parseCertificate(certificateDer);
    Cert issuer = parseCertificate(issuerDer);
    // X509_check_issued compares names and extensions but not the signature, so X509_verify must
    // confirm it with the issuer's key. A certificate that does not decode counts as not issued.
    const bool issued = X509_check_issued(issuer.get(), cert.get()) == X509_V_OK &&
                        X509_verify(cert.get(), X509_get0_pubkey(issuer.get())) == 1;
    ERR_clear_error();
    return issued;
  } catch (const CertificateRefused&) {
    return false;
  }
}

CertificateAndKey ReadPkcs12(std::string_view der, std::string_view password) {
  Bio bio = memory(der);
  ERR_clear_error();
  P12 p12(d2i_PKCS12_bio(bio.get(), nullptr));
  if (!p12) {
    ERR_clear_error();
    throw CertificateRefused(Part::Pkcs12, "the PKCS#12 file does not decode");
  }
  std::string pass(password);
  // Checking the MAC first detects a wrong password before any content is unpacked; -1 means the
  // password ends at its NUL. A file without a MAC goes straight to PKCS12_parse.
  if (PKCS12_mac_present(p12.get()) && PKCS12_verify_mac(p12.get(), pass.c_str(), -1) != 1) {
    Wipe(pass);
    ERR_clear_error();
    throw CertificateRefused(Part::Password, "the password does not open the PKCS#12 file");
  }
  EVP_PKEY* rawKey = nullptr;
  X509* rawCert = nullptr;
  STACK_OF(X509)* rawChain = nullptr;
  const int parsed = PKCS12_parse(p12.get(), pass.c_str(), &rawKey, &rawCert, &rawChain);
  Wipe(pass);
  // The raw pointers get owners before the result is tested, so each throw below releases whatever
  // was parsed.
  PKey key(rawKey);
  Cert cert(rawCert);
  // The extra certificates are not returned, but the stack and its elements still have to be
  // freed.
  Stack chain(rawChain, [](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); });
  ERR_clear_error();
  if (parsed != 1) throw CertificateRefused(Part::Password, "the password does not open the PKCS#12 file");
  // Parsing can succeed on a file that holds only certificates or only a key, so both are tested
  // separately.
  if (!key || !cert) throw CertificateRefused(Part::Pkcs12, "the PKCS#12 file lacks its key or certificate");
  return pair(cert.get(), key.get(), Part::Pkcs12);
}

}  // namespace quorvex::crypto
