// KOD II, the second QR code of an offline invoice: the address in the form KSeF's documentation gives,
// signed with an Offline certificate (EC P-256 and RSA), which the test double checks as KSeF does.
#include <gtest/gtest.h>

#include "apps/quorvex/ksef/verify_url.h"
#include "ksef_double/certificate_code.h"
#include "platform/crypto/certificate.h"
#include "platform/crypto/crypto.h"
#include "support/test_ca.h"

namespace quorvex::testing {
namespace {

constexpr const char* kNip = "7251801126";  // the seller of SampleInvoice
constexpr const char* kHash = "UtQp9Gpc51y-u3xApZjIjgkpZ01js-J8KflSPW8WzIE";

TEST(KsefOfflineCode, AddressHasTheDocumentedFormAndASignatureKsefAccepts) {
  for (TestKey key : {TestKey::EcP256, TestKey::Rsa2048}) {
    const TestCertificate cert = IssueTestCertificate({.key = key, .use = TestUse::Offline});
    // The documentation's example: its signed text is exactly the address without "https://".
    const std::string example = ksef::CertificateVerifyUrl(
        "https://qr-test.ksef.mf.gov.pl", "1111111111", "1111111111", "01F20A5D352AE590", kHash, cert.keyPem);
    EXPECT_EQ(ksef::SignedPartOf(example),
              std::string("qr-test.ksef.mf.gov.pl/certificate/Nip/1111111111/1111111111/01F20A5D352AE590/") +
                  kHash);
    EXPECT_EQ(example.find_first_of("+=", example.rfind('/')), std::string::npos);  // Base64URL, unpadded

    const std::string serial = crypto::ReadCertificate(cert.certificateDer).serialHex;
    const std::string url =
        ksef::CertificateVerifyUrl("https://qr-test.ksef.mf.gov.pl", kNip, kNip, serial, kHash, cert.keyPem);
    EXPECT_EQ(CheckCertificateCode(url, kNip, cert.certificateDer), "");
    // What KSeF refuses: another certificate, another seller, a changed address.
    const TestCertificate other = IssueTestCertificate({.key = key, .use = TestUse::Offline});
    EXPECT_NE(CheckCertificateCode(url, kNip, other.certificateDer), "");
    EXPECT_NE(CheckCertificateCode(url, "5260250274", cert.certificateDer), "");
    std::string changed = url;
    changed.replace(changed.find(kHash), 4, "AAAA");
    EXPECT_EQ(CheckCertificateCode(changed, kNip, cert.certificateDer), "the signature does not verify");
    // A certificate of the Authentication type cannot vouch for an offline invoice.
    const TestCertificate auth = IssueTestCertificate({.key = key, .use = TestUse::Authentication});
    const std::string signedByAuth = ksef::CertificateVerifyUrl(
        "https://qr-test.ksef.mf.gov.pl", kNip, kNip, crypto::ReadCertificate(auth.certificateDer).serialHex,
        kHash, auth.keyPem);
    EXPECT_EQ(CheckCertificateCode(signedByAuth, kNip, auth.certificateDer), "not an Offline certificate");
  }
}

}  // namespace
}  // namespace quorvex::testing
