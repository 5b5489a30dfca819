// Signing in to KSeF with an Authentication certificate, against the test double: an invoice is sent
// with no token kept, by an EC and by an RSA certificate and by both subject identifier types; the
// double refuses a changed document, a DER-encoded ECDSA value, an Offline certificate, an expired
// or untrusted one, and the program says so.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "apps/quorvex/ksef/client.h"
#include "apps/quorvex/ksef/connection.h"
#include "apps/quorvex/ksef/sign_in.h"
#include "ksef_double/ksef_double.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/xades.h"
#include "platform/http/client.h"
#include "support/api_client.h"
#include "support/test_ca.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Sign-in is exercised at three depths: through the program's HTTP API until an invoice is sent or
// refused, through KsefClient alone, and by posting signed XML straight to the double. The fixture
// starts the double, makes it trust the test authority and points the program at it through an
// environment variable before a test body runs. The last test needs none of this and only checks
// how a certificate subject is mapped to an identifier type.
constexpr const char* kNip = "7251801126";  // the seller of SampleInvoice

// Asks every 100 ms, up to 300 times, so for about 30 seconds plus the time of the requests. It
// ends early on the state "sent" or on an error text. When time runs out it returns the last
// answer, and the caller's own check then fails with that state.
json waitForKsef(const Api& api, uint64_t id) {
  json invoice;
  for (int i = 0; i < 300; ++i) {
    invoice = api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"];
    const std::string state = invoice.value("ksef_state", "");
    if (state == "sent" || !invoice.value("ksef_error", "").empty()) return invoice;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return invoice;
}

// The double is a member, so it is already running when the constructor body asks for its address.
// The variable holds for the whole process and is removed in the destructor, so that later tests
// do not call a double that is gone.
class CertificateSignIn : public ::testing::Test {
 protected:
  CertificateSignIn() {
    ::setenv("QUORVEX_KSEF_URL", ksef_.BaseUrl().c_str(), 1);
    // Only the authority of this certificate is used. The certificates issued in the tests are
    // accepted because they come from the same authority.
    ksef_.TrustAuthority(IssueTestCertificate({}).caCertificateDer);
  }
  ~CertificateSignIn() override { ::unsetenv("QUORVEX_KSEF_URL"); }

  // Signs in straight with the client; "" when it worked, else what it says.
  std::string signIn(const TestCertificate& c, const std::string& type = "certificateSubject") {
    ksef::KsefClient client(ksef_.BaseUrl(), kNip,
                            ksef::CertificateCredential{c.certificateDer, c.keyPem, type});
    try {
      client.Authenticate();
      return "";
    } catch (const ksef::KsefCallError& e) {
      // A refusal of any other kind fails the test here, but its text is still returned for the
      // caller to compare.
      EXPECT_EQ(e.GetKind(), ksef::KsefCallError::Kind::AuthRejected) << e.what();
      return e.what();
    }
  }

  // Posts a request straight to the double: its status and body.
  http::ClientResponse post(const std::string& xml) {
    http::ClientRequest request;
    request.method = "POST";
    request.url = ksef_.BaseUrl() + "/auth/xades-signature";
    request.headers = {"Content-Type: application/xml"};
    request.body = xml;
    return http::SendSecure(request);
  }
  std::string challenge() {
    http::ClientRequest request;
    request.method = "POST";
    request.url = ksef_.BaseUrl() + "/auth/challenge";
    return json::parse(http::SendSecure(request).body)["challenge"];
  }

  KsefDouble ksef_{"token-not-used", kNip};
};

TEST_F(CertificateSignIn, SendsAnInvoiceWithNoTokenByEachKeyAndSubjectIdentifier) {
  // signIn is what the double must report afterwards: the word certificate, a colon and the
  // subject identifier type the program chose by itself.
  struct Case {
    TestKey key;
    std::string serialNumberAttribute;  // the subject's NIP, or none (then by fingerprint)
    std::string signIn;
  };
  const Case cases[] = {
      {TestKey::EcP256, std::string("TINPL-") + kNip, "certificate:certificateSubject"},
      {TestKey::Rsa2048, std::string("TINPL-") + kNip, "certificate:certificateSubject"},
      {TestKey::EcP256, "", "certificate:certificateFingerprint"},
      {TestKey::Rsa2048, "", "certificate:certificateFingerprint"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signIn + (c.key == TestKey::EcP256 ? " EC" : " RSA"));
    ++number;
    // Each case has a server of its own while the double is shared by all four, so the invoices
    // are numbered C/1 to C/4.
    TestServer server;
    const Api api(server.Port());
    const TestCertificate certificate =
        IssueTestCertificate({.key = c.key, .serialNumberAttribute = c.serialNumberAttribute});
    ApiResult imported = api.Post("/api/v1/settings/ksef-certificate",
                                  {{"certificate", certificate.certificatePem}, {"key", certificate.keyPem}});
    ASSERT_EQ(imported.status, 200) << imported.text;
    // The fingerprint is known only from the import answer, and it must be authorised before the
    // invoice is sent. This is done in all four cases, so LastSignIn below is what tells the two
    // identifier types apart.
    ksef_.AuthorizeFingerprint(imported.json["data"]["fingerprint"]);
    ASSERT_EQ(
        api.Post("/api/v1/settings/1", {{"ksef_environment", "test"}, {"ksef_auth", "certificate"}}).status,
        200);
    EXPECT_EQ(api.Get("/api/v1/settings/1").json["data"]["ksef_token_set"], false);

    const uint64_t id =
        api.Create("invoice", SampleInvoice("C/" + std::to_string(number)))["ID"].get<uint64_t>();
    // The 202 only says that sending has begun; the result is read by polling.
    ASSERT_EQ(api.Post("/api/v1/invoice/" + std::to_string(id) + "/ksef/send", json::object()).status, 202);
    const json sent = waitForKsef(api, id);
    EXPECT_EQ(sent["ksef_state"], "sent") << sent.value("ksef_error", "");
    EXPECT_EQ(ksef_.LastSignIn(), c.signIn);
    // An empty value shows that the double was never given a token to decrypt.
    EXPECT_EQ(ksef_.LastDecryptedToken(), "");
  }
}

TEST_F(CertificateSignIn, TheDoubleRefusesChangedDocumentsAndDerEncodedEcdsa) {
  const TestCertificate c = IssueTestCertificate({.serialNumberAttribute = std::string("TINPL-") + kNip});
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  // Each call fetches a new challenge and signs again, so every altered document below starts from
  // a valid request of its own and is refused for the alteration alone.
  auto signedRequest = [&] {
    return crypto::SignXadesEnveloped(ksef::AuthTokenRequest(challenge(), kNip, "certificateSubject"),
                                      c.certificateDer, c.keyPem, now);
  };
  // The untouched request is taken.
  EXPECT_EQ(post(signedRequest()).status, 202);

  // The NIP is changed after signing, so the digest in the signature no longer fits the content.
  const std::string changed =
      std::regex_replace(signedRequest(), std::regex(std::string("<Nip>") + kNip), "<Nip>5265877635");
  http::ClientResponse answer = post(changed);
  EXPECT_EQ(answer.status, 400);
  EXPECT_NE(answer.body.find("9105"), std::string::npos) << answer.body;
  EXPECT_NE(answer.body.find("digest"), std::string::npos) << answer.body;

  // The signature stays as it was, but the certificate beside it is now another one from the same
  // trusted authority, so trust in the issuer alone must not be enough.
  const std::string otherCert =
      std::regex_replace(signedRequest(), std::regex("<ds:X509Certificate>[^<]+"),
                         "<ds:X509Certificate>" + crypto::Base64(IssueTestCertificate({}).certificateDer));
  answer = post(otherCert);
  EXPECT_EQ(answer.status, 400);
  EXPECT_NE(answer.body.find("9105"), std::string::npos) << answer.body;

  // The ECDSA value as DER (SEQUENCE of two INTEGERs) instead of R‖S.
  std::string der = signedRequest();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(der, m, std::regex("<ds:SignatureValue>([^<]+)</ds:SignatureValue>")));
  std::string value;
  // The base64 text may be broken into lines, so line ends are dropped before decoding.
  for (char ch : m[1].str()) {
    if (ch != '\n' && ch != '\r') value += ch;
  }
  const std::string rs = crypto::FromBase64(value);
  // For a P-256 key XML signatures carry R and S as 32 bytes each, one after the other, hence 64.
  ASSERT_EQ(rs.size(), 64u);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  const auto* bytes = reinterpret_cast<const unsigned char*>(rs.data());
  // ECDSA_SIG_set0 takes over both numbers, so ECDSA_SIG_free releases them and they must not be
  // freed separately.
  ECDSA_SIG_set0(sig, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
  unsigned char* encoded = nullptr;
  // With a null pointer passed in, OpenSSL allocates the output itself. It is copied into a string
  // and then released with OPENSSL_free.
  const int length = i2d_ECDSA_SIG(sig, &encoded);
  const std::string asDer(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length));
  OPENSSL_free(encoded);
  ECDSA_SIG_free(sig);
  // The match holds iterators into this same string, so its position and length are read before
  // the text changes, and m must not be used afterwards. R and S keep their values; only their
  // encoding differs.
  der.replace(static_cast<std::size_t>(m.position(1)), static_cast<std::size_t>(m.length(1)),
              crypto::Base64(asDer));
  answer = post(der);
  EXPECT_EQ(answer.status, 400);
  EXPECT_NE(answer.body.find("9105"), std::string::npos) << answer.body;

  // A request with no signature at all gets a code of its own, 9102, not the 9105 of a signature
  // that does not verify.
  answer = post(ksef::AuthTokenRequest(challenge(), kNip, "certificateSubject"));
  EXPECT_EQ(answer.status, 400);
  EXPECT_NE(answer.body.find("9102"), std::string::npos) << answer.body;
}

TEST_F(CertificateSignIn, RefusedCertificatesSayWhy) {
  const std::string nip = std::string("TINPL-") + kNip;
  // An empty says means that the sign-in must succeed; otherwise it is a part of the message that
  // must appear.
  struct Case {
    const char* name;
    TestCertificate certificate;
    std::string type;
    std::string says;
  };
  // The valid case shows that the setup works, so the refusals come from what each other case
  // changes. The expired certificate ran from 400 days ago until yesterday. The last two are in
  // date and trusted but have no rights for this NIP, so they fail on permissions.
  const Case cases[] = {
      {"valid", IssueTestCertificate({.serialNumberAttribute = nip}), "certificateSubject", ""},
      {"Offline type", IssueTestCertificate({.use = TestUse::Offline, .serialNumberAttribute = nip}),
       "certificateSubject",
       "KSeF odrzucił podpis certyfikatem (21115): Nieprawidłowy certyfikat.; certyfikat typu Offline"},
      {"expired",
       IssueTestCertificate({.validFromDays = -400, .validToDays = -1, .serialNumberAttribute = nip}),
       "certificateSubject",
       "KSeF odrzucił podpis certyfikatem (460): Uwierzytelnianie zakończone niepowodzeniem z powodu błędu "
       "certyfikatu; Nieważny certyfikat"},
      {"another's NIP", IssueTestCertificate({.serialNumberAttribute = "TINPL-5265877635"}),
       "certificateSubject", "Brak przypisanych uprawnień"},
      {"fingerprint without rights", IssueTestCertificate({.serialNumberAttribute = ""}),
       "certificateFingerprint", "Brak przypisanych uprawnień"},
  };
  for (const Case& c : cases) {
    const std::string said = signIn(c.certificate, c.type);
    if (std::string(c.says).empty()) {
      EXPECT_EQ(said, "") << c.name;
    } else {
      EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    }
  }
  // This second double is never told to trust the test authority. The certificate is the one that
  // has just signed in to the fixture's double, so trust is the only difference.
  KsefDouble untrusting{"token-not-used", kNip};
  ksef::KsefClient client(
      untrusting.BaseUrl(), kNip,
      ksef::CertificateCredential{cases[0].certificate.certificateDer, cases[0].certificate.keyPem});
  try {
    client.Authenticate();
    // Without this line a sign-in that succeeds would throw nothing and the test would pass.
    ADD_FAILURE() << "an untrusted certificate signed in";
  } catch (const ksef::KsefCallError& e) {
    EXPECT_NE(std::string(e.what()).find("Niezaufany łańcuch certyfikatów"), std::string::npos) << e.what();
  }
}

TEST_F(CertificateSignIn, TheInvoiceShowsTheRefusalAndTheChoiceFollowsTheSetting) {
  TestServer server;
  const Api api(server.Port());
  const TestCertificate c = IssueTestCertificate({.serialNumberAttribute = ""});  // by fingerprint, no rights
  ASSERT_EQ(
      api.Post("/api/v1/settings/ksef-certificate", {{"certificate", c.certificatePem}, {"key", c.keyPem}})
          .status,
      200);
  // Without a token the certificate is used whatever the setting says.
  ASSERT_EQ(api.Post("/api/v1/settings/1", {{"ksef_environment", "test"}, {"ksef_auth", "token"}}).status,
            200);
  const uint64_t id = api.Create("invoice", SampleInvoice("R/1"))["ID"].get<uint64_t>();
  ASSERT_EQ(api.Post("/api/v1/invoice/" + std::to_string(id) + "/ksef/send", json::object()).status, 202);
  // The wait ends as soon as the error text is set, since this invoice is never sent. The text
  // must also tell the user where to look: the certificate in the settings.
  const json refused = waitForKsef(api, id);
  EXPECT_NE(refused.value("ksef_error", "")
                .find("Brak przypisanych uprawnień — sprawdź certyfikat KSeF w ustawieniach"),
            std::string::npos)
      << refused.dump();

  EXPECT_EQ(api.Post("/api/v1/settings/1", {{"ksef_auth", "both"}}).status, 400);
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  // Only a certificate is kept at this point, so asking for a token still gives the certificate.
  // Once SetToken has stored one, both are there and the setting decides.
  EXPECT_EQ(ksef::ChooseSignIn("token", now)->method, "certificate");
  ksef::SetToken("20261216-EC-0A1B2C3D4E-5F6A7B8C9D-11|nip-7251801126|t");
  EXPECT_EQ(ksef::ChooseSignIn("token", now)->method, "token");
  EXPECT_EQ(ksef::ChooseSignIn("certificate", now)->method, "certificate");
  // The certificate was issued without a serial number attribute, so its subject names no NIP and
  // the fingerprint is used.
  EXPECT_EQ(ksef::ChooseSignIn("certificate", now)->subjectIdentifierType, "certificateFingerprint");
}

// An identifier counts by its attribute and its prefix together: TINPL- or PNOPL- in serialNumber,
// VATPL- in organizationIdentifier, wherever the attribute stands in the subject. A bare 12345 has
// no prefix, and TINPL- inside CN is in the wrong attribute, so both fall back to the fingerprint.
TEST(SubjectIdentifierType, ReadsTheSubjectAsKsefDoes) {
  EXPECT_EQ(ksef::SubjectIdentifierTypeOf("CN=Jan,serialNumber=TINPL-7251801126,C=PL"), "certificateSubject");
  EXPECT_EQ(ksef::SubjectIdentifierTypeOf("serialNumber=PNOPL-88102341294,CN=Jan"), "certificateSubject");
  EXPECT_EQ(ksef::SubjectIdentifierTypeOf("CN=Firma,organizationIdentifier=VATPL-7251801126,C=PL"),
            "certificateSubject");
  EXPECT_EQ(ksef::SubjectIdentifierTypeOf("CN=Jan,serialNumber=12345,C=PL"), "certificateFingerprint");
  EXPECT_EQ(ksef::SubjectIdentifierTypeOf("CN=TINPL-7251801126,C=PL"), "certificateFingerprint");
}

}  // namespace
}  // namespace quorvex::testing
