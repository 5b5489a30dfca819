// The signatures of the second QR code of offline invoices, checked by OpenSSL's own command-line tool
// too (so that a convention shared by our signing and our verifying, such as S‖R, cannot pass): RSA keys
// sign RSASSA-PSS with SHA-256 and a 32-byte salt, EC P-256 keys ECDSA with SHA-256 as R‖S.
#include "platform/crypto/signature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/host_command.h"
#include "support/test_ca.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

constexpr const char* kLink =
    "qr-test.ksef.mf.gov.pl/certificate/Nip/1111111111/1111111111/01F20A5D352AE590/"
    "UtQp9Gpc51y-u3xApZjIjgkpZ01js-J8KflSPW8WzIE";

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// One DER INTEGER of a big-endian unsigned number.
std::string derInteger(std::string_view big) {
  while (big.size() > 1 && big.front() == '\0') big.remove_prefix(1);
  std::string value(big);
  if (static_cast<unsigned char>(value.front()) & 0x80) value.insert(value.begin(), '\0');
  return std::string("\x02", 1) + static_cast<char>(value.size()) + value;
}

// Whether `openssl dgst` verifies the signature of `text` with the certificate's public key; an EC
// signature given as R‖S is handed to it as the DER SEQUENCE of R and S.
bool opensslVerifies(const TestCertificate& cert, const std::string& text, const std::string& signature,
                     bool rsa) {
  TempDir folder;
  const std::filesystem::path dir = folder.Path();
  write(dir / "cert.pem", cert.certificatePem);
  write(dir / "data", text);
  std::string value = signature;
  if (!rsa) {
    const std::string body = derInteger(signature.substr(0, 32)) + derInteger(signature.substr(32));
    value = std::string("\x30", 1) + static_cast<char>(body.size()) + body;
  }
  write(dir / "sig", value);
  const std::string d = "'" + HostPath(dir) + "/";
  const std::string command = "openssl x509 -in " + d + "cert.pem' -pubkey -noout > " + d + "pub.pem' && " +
                              "openssl dgst -sha256 -verify " + d + "pub.pem' " +
                              (rsa ? "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 " : "") +
                              "-signature " + d + "sig' " + d + "data' > /dev/null 2>&1";
  return RunOnHost(command) == 0;
}

TEST(UrlSignature, RsaSignsPssWithA32ByteSaltAndEcSignsRAndS) {
  struct Case {
    TestKey key;
    bool rsa;
    std::size_t size;
  };
  for (const Case& c : {Case{TestKey::Rsa2048, true, 256}, Case{TestKey::EcP256, false, 64}}) {
    SCOPED_TRACE(c.rsa ? "RSA" : "EC");
    const TestCertificate cert = IssueTestCertificate({.key = c.key, .use = TestUse::Offline});
    const std::string first = crypto::SignSha256(cert.keyPem, kLink);
    const std::string second = crypto::SignSha256(cert.keyPem, kLink);
    EXPECT_EQ(first.size(), c.size);
    EXPECT_NE(first, second);  // a random salt, a random ECDSA nonce
    for (const std::string& signature : {first, second}) {
      EXPECT_TRUE(crypto::VerifySha256(cert.certificateDer, kLink, signature));
      EXPECT_TRUE(opensslVerifies(cert, kLink, signature, c.rsa));
    }
    // Another text, a changed signature, another key's certificate: refused.
    EXPECT_FALSE(crypto::VerifySha256(cert.certificateDer, std::string(kLink) + "x", first));
    std::string changed = first;
    changed[10] = static_cast<char>(changed[10] ^ 1);
    EXPECT_FALSE(crypto::VerifySha256(cert.certificateDer, kLink, changed));
    EXPECT_FALSE(opensslVerifies(cert, kLink, changed, c.rsa));
    const TestCertificate other = IssueTestCertificate({.key = c.key, .use = TestUse::Offline});
    EXPECT_FALSE(crypto::VerifySha256(other.certificateDer, kLink, first));
  }
}

TEST(UrlSignature, EcSignatureInDerOrOfAnotherLengthIsRefused) {
  const TestCertificate cert = IssueTestCertificate({.key = TestKey::EcP256, .use = TestUse::Offline});
  const std::string fixed = crypto::SignSha256(cert.keyPem, kLink);
  const std::string body = derInteger(fixed.substr(0, 32)) + derInteger(fixed.substr(32));
  const std::string der = std::string("\x30", 1) + static_cast<char>(body.size()) + body;
  EXPECT_FALSE(crypto::VerifySha256(cert.certificateDer, kLink, der));
  EXPECT_FALSE(crypto::VerifySha256(cert.certificateDer, kLink, fixed.substr(0, 63)));
  // S‖R is not R‖S.
  EXPECT_FALSE(crypto::VerifySha256(cert.certificateDer, kLink, fixed.substr(32) + fixed.substr(0, 32)));
}

TEST(UrlSignature, RefusesKeysKsefDoesNotIssue) {
  const TestCertificate p384 = IssueTestCertificate({.key = TestKey::EcP384, .use = TestUse::Offline});
  EXPECT_THROW(crypto::SignSha256(p384.keyPem, kLink), crypto::CryptoError);
  EXPECT_THROW(crypto::SignSha256("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", kLink),
               crypto::CryptoError);
  EXPECT_THROW(crypto::VerifySha256("not a certificate", kLink, "x"), crypto::CryptoError);
}

}  // namespace
}  // namespace quorvex::testing
