// KSeF certificates through real HTTP: imported in each form a user has them, refused with the field
// at fault, listed without their keys, removed; the key kept only in the private file.
#include "apps/quorvex/ksef/certificates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/crypto/crypto.h"
#include "support/api_client.h"
#include "support/secret_file_check.h"
#include "support/test_ca.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Reads in binary mode so that the bytes are compared as they lie on disk. A path that cannot be
// opened gives an empty string and raises no error.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body of the key between its PEM lines, which must appear nowhere but the private file.
std::string keyBody(const std::string& pem) {
  // Skips the BEGIN line and takes 48 characters from the next one. PEM lines hold 64 Base64
  // characters, so the sample contains no line break; one that did would be missed in JSON
  // answers, where a newline is written as an escape.
  const auto start = pem.find('\n') + 1;
  return pem.substr(start, 48);
}

// Imports three certificates in three forms: PEM with an encrypted key, a PKCS#12 bundle, and DER
// in Base64 with an unencrypted PEM key. It then follows their secrets through the answers, the
// settings pages and the application folder. The import answers are kept to the end because the
// last loop searches their text.
TEST(KsefCertificates, ImportsEachFormAndListsThemWithoutKeys) {
  TestServer server;
  const Api api(server.Port());
  const TestCertificate ec = IssueTestCertificate({.key = TestKey::EcP256, .use = TestUse::Authentication});
  // With 20 days left the import reports expires_soon as true, while the certificate of default
  // validity above reports false, so the pair covers both sides of the warning.
  const TestCertificate rsa =
      IssueTestCertificate({.key = TestKey::Rsa2048, .use = TestUse::Offline, .validToDays = 20});
  const TestCertificate der = IssueTestCertificate({.key = TestKey::Rsa2048, .use = TestUse::Authentication});

  ApiResult first = api.Post(
      "/api/v1/settings/ksef-certificate",
      {{"certificate", ec.certificatePem}, {"key", ec.encryptedKeyPem}, {"password", "tajne-hasło"}});
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(first.json["data"]["type"], "Authentication");
  EXPECT_EQ(first.json["data"]["key_kind"], "EC P-256");
  EXPECT_EQ(first.json["data"]["subject"], "C=PL,serialNumber=TINPL-5265877635,CN=Jan Testowy");
  // 64 characters is the length of a 32-byte digest written in hexadecimal.
  EXPECT_EQ(first.json["data"]["fingerprint"].get<std::string>().size(), 64u);
  EXPECT_EQ(first.json["data"]["expires_soon"], false);

  // The bundle carries both certificate and key, so neither of those fields is sent. It is binary,
  // hence the Base64 inside the JSON body; the password opens the bundle.
  ApiResult second = api.Post("/api/v1/settings/ksef-certificate",
                              {{"pkcs12", crypto::Base64(rsa.pkcs12)}, {"password", "tajne-hasło"}});
  ASSERT_EQ(second.status, 200) << second.text;
  EXPECT_EQ(second.json["data"]["type"], "Offline");
  EXPECT_EQ(second.json["data"]["key_kind"], "RSA 2048");
  EXPECT_EQ(second.json["data"]["expires_soon"], true);

  // DER is binary too and travels as Base64 in the same field that took PEM text above. The key is
  // not encrypted, so no password goes with it.
  ApiResult third = api.Post("/api/v1/settings/ksef-certificate",
                             {{"certificate", crypto::Base64(der.certificateDer)}, {"key", der.keyPem}});
  ASSERT_EQ(third.status, 200) << third.text;

  // The same certificate again replaces it.
  ASSERT_EQ(
      api.Post("/api/v1/settings/ksef-certificate", {{"certificate", ec.certificatePem}, {"key", ec.keyPem}})
          .status,
      200);

  // Four imports succeeded but three entries are expected: the first and the fourth carried the
  // same certificate, once with an encrypted and once with a plain key.
  ApiResult list = api.Get("/api/v1/settings/ksef-certificates");
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.json["data"].size(), 3u) << list.text;
  // The latest-expiring first.
  EXPECT_EQ(list.json["data"][2]["type"], "Offline");
  // These six fields must be non-empty strings for each entry, whichever form it was imported in.
  for (const json& c : list.json["data"]) {
    for (const char* key : {"fingerprint", "type", "subject", "serial", "valid_from", "valid_to"})
      EXPECT_TRUE(c[key].is_string() && !c[key].get<std::string>().empty()) << key;
  }

  const auto file = server.AppFolder() / "ksef-certificates";
  EXPECT_EQ(SecretFileProblem(file, keyBody(rsa.keyPem)), "");
  // The lookup takes a type and a moment in whole seconds, and system_clock may tick finer, hence
  // the cast. The RSA certificate is the one Offline import here, so it must be the one returned,
  // although it came in a bundle and expires soonest.
  const auto signing = ksef::CertificateFor(
      "Offline", std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  ASSERT_TRUE(signing);
  EXPECT_EQ(signing->certificateDer, rsa.certificateDer);
  // This header marks an unencrypted PKCS#8 key. An encrypted one reads BEGIN ENCRYPTED PRIVATE
  // KEY and a traditional RSA one BEGIN RSA PRIVATE KEY, and neither contains the text searched
  // for, so the key must come back ready for signing without a password.
  EXPECT_NE(signing->privateKeyPem.find("BEGIN PRIVATE KEY"), std::string::npos);

  // The keys and the password are in no answer and in no other file of the application folder.
  const std::string answers = first.text + second.text + third.text + list.text +
                              api.Get("/api/v1/settings/1").text + api.Get("/settings").text;
  // One sample from each of the three keys, plus the password that was sent with two of the
  // imports.
  for (const std::string& secret :
       {keyBody(ec.keyPem), keyBody(rsa.keyPem), keyBody(der.keyPem), std::string("tajne-hasło")}) {
    EXPECT_EQ(answers.find(secret), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.AppFolder())) {
      // The private file is skipped because the keys belong there; directories have no text to
      // read.
      if (!entry.is_regular_file() || entry.path() == file) continue;
      EXPECT_EQ(fileText(entry.path()).find(secret), std::string::npos) << entry.path();
    }
  }
  // The loop above skipped this file, so the password needs its own check here: the keys are
  // stored, the password that opened them is not.
  EXPECT_EQ(fileText(file).find("tajne-hasło"), std::string::npos);
}

// Posts bodies that must each be refused with status 400 and a single error, then checks that none
// of them left a trace in the list or on disk.
TEST(KsefCertificates, RefusesNamingTheField) {
  TestServer server;
  const Api api(server.Port());
  const TestCertificate good = IssueTestCertificate({});
  // Issued with the same options as the first, so that in the mismatch case the key is of the
  // right kind and fails just because it belongs to another certificate.
  const TestCertificate other = IssueTestCertificate({});
  // Both offsets are negative: the validity began 400 days ago and ended 2 days ago.
  const TestCertificate expired = IssueTestCertificate({.validFromDays = -400, .validToDays = -2});
  const TestCertificate neither = IssueTestCertificate({.use = TestUse::Neither});
  const TestCertificate small = IssueTestCertificate({.key = TestKey::Rsa1024});
  const TestCertificate p384 = IssueTestCertificate({.key = TestKey::EcP384});
  // The body is posted as it stands; field and validation are the two parts of the expected error.
  // The name serves failure messages alone.
  struct Case {
    const char* name;
    json body;
    const char* field;
    const char* validation;
  };
  // A wrong and a missing password give the same error. Faults inside a bundle are reported on the
  // field the user filled in: an expired certificate is a Certificate error when sent as PEM and a
  // Pkcs12 error when sent as PKCS#12.
  const Case cases[] = {
      {"wrong password",
       {{"certificate", good.certificatePem}, {"key", good.encryptedKeyPem}, {"password", "złe"}},
       "KsefCertificate.Password",
       "password"},
      {"no password",
       {{"certificate", good.certificatePem}, {"key", good.encryptedKeyPem}},
       "KsefCertificate.Password",
       "password"},
      {"another's key",
       {{"certificate", good.certificatePem}, {"key", other.keyPem}},
       "KsefCertificate.Key",
       "mismatch"},
      {"key not PEM",
       {{"certificate", good.certificatePem}, {"key", "abc"}},
       "KsefCertificate.Key",
       "format"},
      {"no key", {{"certificate", good.certificatePem}}, "KsefCertificate.Key", "required"},
      {"no certificate", {{"key", good.keyPem}}, "KsefCertificate.Certificate", "required"},
      {"certificate garbage",
       {{"certificate", "not a certificate"}, {"key", good.keyPem}},
       "KsefCertificate.Certificate",
       "format"},
      {"certificate a number",
       {{"certificate", 5}, {"key", good.keyPem}},
       "KsefCertificate.Certificate",
       "type"},
      {"expired",
       {{"certificate", expired.certificatePem}, {"key", expired.keyPem}},
       "KsefCertificate.Certificate",
       "expired"},
      {"no KSeF key usage",
       {{"certificate", neither.certificatePem}, {"key", neither.keyPem}},
       "KsefCertificate.Certificate",
       "type"},
      {"RSA 1024",
       {{"certificate", small.certificatePem}, {"key", small.keyPem}},
       "KsefCertificate.Certificate",
       "algorithm"},
      {"EC P-384",
       {{"certificate", p384.certificatePem}, {"key", p384.keyPem}},
       "KsefCertificate.Certificate",
       "algorithm"},
      {"PKCS#12 wrong password",
       {{"pkcs12", crypto::Base64(good.pkcs12)}, {"password", "złe"}},
       "KsefCertificate.Password",
       "password"},
      {"PKCS#12 not Base64", {{"pkcs12", "%%%"}, {"password", "x"}}, "KsefCertificate.Pkcs12", "format"},
      {"PKCS#12 garbage",
       {{"pkcs12", crypto::Base64("garbage")}, {"password", "x"}},
       "KsefCertificate.Pkcs12",
       "format"},
      {"PKCS#12 expired",
       {{"pkcs12", crypto::Base64(expired.pkcs12)}, {"password", "tajne-hasło"}},
       "KsefCertificate.Pkcs12",
       "expired"},
  };
  for (const Case& c : cases) {
    ApiResult res = api.Post("/api/v1/settings/ksef-certificate", c.body);
    EXPECT_EQ(res.status, 400) << c.name << ": " << res.text;
    // An assertion that stops the test, because the lines below index the first error.
    ASSERT_EQ(res.json["errors"].size(), 1u) << c.name << ": " << res.text;
    EXPECT_EQ(res.json["errors"][0]["field"], c.field) << c.name;
    EXPECT_EQ(res.json["errors"][0]["validation"], c.validation) << c.name;
    EXPECT_FALSE(res.json["message"].get<std::string>().empty()) << c.name;
  }
  EXPECT_EQ(api.Get("/api/v1/settings/ksef-certificates").json["data"].size(), 0u);
  // Not even an empty file may appear: a refused import must fail before anything is written.
  EXPECT_FALSE(std::filesystem::exists(server.AppFolder() / "ksef-certificates"));
  ApiResult expiredAnswer = api.Post("/api/v1/settings/ksef-certificate",
                                     {{"certificate", expired.certificatePem}, {"key", expired.keyPem}});
  // rfind with position 0 can match at the very start alone, which makes this a prefix test; the
  // rest of the message is left open.
  EXPECT_EQ(expiredAnswer.json["message"].get<std::string>().rfind("Certyfikat wygasł ", 0), 0u)
      << expiredAnswer.text;
}

// Stores two certificates of different types, removes the first, and tells from the remaining type
// that the right one went.
TEST(KsefCertificates, RemovesOneByFingerprint) {
  TestServer server;
  const Api api(server.Port());
  const TestCertificate a = IssueTestCertificate({});
  const TestCertificate b = IssueTestCertificate({.use = TestUse::Offline});
  const std::string fa =
      api.Post("/api/v1/settings/ksef-certificate", {{"certificate", a.certificatePem}, {"key", a.keyPem}})
          .json["data"]["fingerprint"];
  ASSERT_EQ(
      api.Post("/api/v1/settings/ksef-certificate", {{"certificate", b.certificatePem}, {"key", b.keyPem}})
          .status,
      200);
  std::string lower = fa;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(api.Delete("/api/v1/settings/ksef-certificate/" + lower).status, 200);
  // The fingerprint as first answered now finds nothing, so the lower-case spelling deleted the
  // same entry, and deleting twice gives 404 instead of a second success.
  EXPECT_EQ(api.Delete("/api/v1/settings/ksef-certificate/" + fa).status, 404);
  ApiResult list = api.Get("/api/v1/settings/ksef-certificates");
  ASSERT_EQ(list.json["data"].size(), 1u);
  EXPECT_EQ(list.json["data"][0]["type"], "Offline");
}

}  // namespace
}  // namespace quorvex::testing
