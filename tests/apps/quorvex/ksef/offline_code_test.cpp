// KOD II, the second QR code of an offline invoice: the address in the form KSeF's documentation gives,
// signed with the user's Offline certificate (EC P-256 and RSA), which the test double checks as KSeF
// does; carried in the invoice's JSON and printed beside KOD I; absent without an Offline certificate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "apps/quorvex/ksef/certificates.h"
#include "apps/quorvex/ksef/verify_url.h"
#include "apps/quorvex/models/ksef_submission.h"
#include "initializers/database.h"
#include "ksef_double/certificate_code.h"
#include "ksef_double/ksef_double.h"
#include "platform/crypto/certificate.h"
#include "platform/crypto/crypto.h"
#include "platform/files/secret_file.h"
#include "support/api_client.h"
#include "support/test_ca.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

constexpr const char* kNip = "7251801126";  // the seller of SampleInvoice
constexpr const char* kHash = "UtQp9Gpc51y-u3xApZjIjgkpZ01js-J8KflSPW8WzIE";

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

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

uint64_t newInvoice(const Api& api, const std::string& number) {
  return api.Create("invoice", SampleInvoice(number))["ID"].get<uint64_t>();
}

// POST /api/v1/invoice/:id/ksef/<what>: "send" or "offline".
ApiResult ksefPost(const Api& api, uint64_t id, const std::string& what) {
  return api.Post("/api/v1/invoice/" + std::to_string(id) + "/ksef/" + what, json::object());
}

void importCertificate(const Api& api, const TestCertificate& cert) {
  ApiResult imported = api.Post("/api/v1/settings/ksef-certificate",
                                {{"pkcs12", crypto::Base64(cert.pkcs12)}, {"password", "tajne-hasło"}});
  ASSERT_EQ(imported.status, 200) << imported.text;
}

class KsefOfflineCodeServer : public ::testing::Test {
 protected:
  // KSeF cannot be reached: the invoices stay offline, nothing leaves the machine.
  KsefOfflineCodeServer() { ::setenv("QUORVEX_KSEF_URL", "http://127.0.0.1:1/v2", 1); }
  ~KsefOfflineCodeServer() override { ::unsetenv("QUORVEX_KSEF_URL"); }
};

TEST_F(KsefOfflineCodeServer, OfflineInvoiceCarriesAndPrintsKodIISignedByItsOfflineCertificate) {
  for (TestKey key : {TestKey::EcP256, TestKey::Rsa2048}) {
    SCOPED_TRACE(key == TestKey::EcP256 ? "EC" : "RSA");
    TestServer server;
    const Api api(server.Port());
    const TestCertificate offline = IssueTestCertificate({.key = key, .use = TestUse::Offline});
    importCertificate(api, IssueTestCertificate({.key = key, .use = TestUse::Authentication}));
    importCertificate(api, offline);
    const std::string serial = crypto::ReadCertificate(offline.certificateDer).serialHex;

    // Issued offline at once, and issued offline while it waited in the queue.
    const uint64_t direct = newInvoice(api, "51/2025");
    ASSERT_EQ(ksefPost(api, direct, "offline").status, 202);
    const uint64_t queued = newInvoice(api, "52/2025");
    ASSERT_EQ(ksefPost(api, queued, "send").status, 202);
    EXPECT_EQ(api.Get("/api/v1/invoice/" + std::to_string(queued)).json["data"]["ksef_verify_url_cert"], "");
    ASSERT_EQ(ksefPost(api, queued, "offline").status, 202);
    for (uint64_t id : {direct, queued}) {
      const std::string xml = api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef").text;
      const json stored = api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"];
      const std::string url = stored["ksef_verify_url_cert"];
      const std::string signedFor = "https://qr-test.ksef.mf.gov.pl/certificate/Nip/7251801126/7251801126/" +
                                    serial + "/" + crypto::Base64Url(crypto::Sha256(xml)) + "/";
      EXPECT_EQ(url.rfind(signedFor, 0), 0u) << url;
      EXPECT_EQ(CheckCertificateCode(url, kNip, offline.certificateDer), "") << url;

      const std::string print = api.Get("/invoice/" + std::to_string(id) + "/print").text;
      EXPECT_EQ(count(print, "<svg class=\"ksefQr\""), 2u);
      EXPECT_NE(print.find(">OFFLINE</div>"), std::string::npos);
      EXPECT_NE(print.find(">CERTYFIKAT</div>"), std::string::npos);
      EXPECT_NE(print.find("aria-label=\"" + url + "\""), std::string::npos);
    }
  }
}

TEST_F(KsefOfflineCodeServer, NoKodIIWithoutAnOfflineCertificateNorForAnInvoiceSentOnline) {
  TestServer server;
  const Api api(server.Port());
  importCertificate(api, IssueTestCertificate({.key = TestKey::EcP256, .use = TestUse::Authentication}));
  const uint64_t offline = newInvoice(api, "61/2025");
  ASSERT_EQ(ksefPost(api, offline, "offline").status, 202);
  json stored = api.Get("/api/v1/invoice/" + std::to_string(offline)).json["data"];
  EXPECT_EQ(stored["ksef_verify_url_cert"], "");
  EXPECT_NE(stored["ksef_verify_url"], "");
  std::string print = api.Get("/invoice/" + std::to_string(offline) + "/print").text;
  EXPECT_EQ(count(print, "<svg class=\"ksefQr\""), 1u);
  EXPECT_EQ(print.find("CERTYFIKAT"), std::string::npos);

  importCertificate(api, IssueTestCertificate({.key = TestKey::EcP256, .use = TestUse::Offline}));
  const uint64_t online = newInvoice(api, "62/2025");
  ASSERT_EQ(ksefPost(api, online, "send").status, 202);
  EXPECT_EQ(api.Get("/api/v1/invoice/" + std::to_string(online)).json["data"]["ksef_verify_url_cert"], "");
  print = api.Get("/invoice/" + std::to_string(online) + "/print").text;
  EXPECT_EQ(print.find("CERTYFIKAT"), std::string::npos);
}

// The queue saves its own copy of a submission, which it may have read before the invoice was issued
// offline: saving that copy keeps the KOD II (and the offline flag) written meanwhile.
TEST_F(KsefOfflineCodeServer, SavingACopyReadBeforeKodIIWasSignedKeepsIt) {
  TestServer server;
  const Api api(server.Port());
  importCertificate(api, IssueTestCertificate({.key = TestKey::EcP256, .use = TestUse::Offline}));
  const uint64_t id = newInvoice(api, "81/2025");
  ASSERT_EQ(ksefPost(api, id, "send").status, 202);
  std::optional<models::KsefSubmission> copy;
  {
    storage::Connection connection = initializers::DB().Acquire();
    copy = models::LatestSubmission(connection, id);
  }
  ASSERT_TRUE(copy.has_value());
  ASSERT_EQ(copy->VerifyUrlCert, "");
  const ApiResult issued = ksefPost(api, id, "offline");
  ASSERT_EQ(issued.status, 202) << issued.text;
  const std::string url = issued.json["data"]["ksef_verify_url_cert"];
  ASSERT_NE(url, "");

  copy->Attempts = 1;
  copy->Error = "nie można połączyć się z KSeF";
  initializers::DB().Write([&](storage::Connection& tx) { models::SaveSubmission(tx, *copy); });
  const json stored = api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"];
  EXPECT_EQ(stored["ksef_verify_url_cert"], url);
  storage::Connection connection = initializers::DB().Acquire();
  EXPECT_TRUE(models::LatestSubmission(connection, id)->Offline);
}

// A correction issued offline before the invoice it corrects has its KSeF number has no document yet:
// the queue makes it once the number comes, and KOD II with it. A key the system cannot sign with (as
// on Windows, where signing refuses) leaves KOD II out, and the correction is sent all the same.
class KsefOfflineCodeQueue : public ::testing::Test {
 protected:
  ~KsefOfflineCodeQueue() override { ::unsetenv("QUORVEX_KSEF_URL"); }
  // The invoice once `done` holds, or after 30 s.
  static json waitFor(const Api& api, uint64_t id, const std::function<bool(const json&)>& done) {
    json invoice;
    for (int i = 0; i < 300; ++i) {
      invoice = api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"];
      if (done(invoice)) return invoice;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << invoice.dump();
    return invoice;
  }
  // A correction of the invoice `id` that lowers its one line's price.
  static uint64_t correct(const Api& api, uint64_t id) {
    const json line = api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"]["items"][0];
    const json changed = {{"product_name", line["product_name"]}, {"unit", line["unit"]},
                          {"quantity", line["quantity"]},         {"price", "9.00"},
                          {"vat_rate", line["vat_rate"]},         {"zw", false},
                          {"corrected_line", line["ID"]}};
    const ApiResult made =
        api.Post("/api/v1/invoice/" + std::to_string(id) + "/correction",
                 {{"reason", "Rabat"}, {"correction_type", 2}, {"items", json::array({changed})}});
    EXPECT_EQ(made.status, 200) << made.text;
    return made.json["data"]["ID"].get<uint64_t>();
  }
};

TEST_F(KsefOfflineCodeQueue, CorrectionMadeLateGetsKodIIOrGoesWithoutItWhenTheKeyCannotSign) {
  constexpr const char* kToken = "20261216-EC-0A1B2C3D4E-5F6A7B8C9D-11|nip-7251801126|5ecret7oken0f7he5eller";
  struct Case {
    const char* name;
    bool keySigns;
  };
  for (const Case c : {Case{"a key that signs", true}, Case{"a key that cannot sign", false}}) {
    SCOPED_TRACE(c.name);
    KsefDouble ksef(kToken, kNip);
    ::setenv("QUORVEX_KSEF_URL", ksef.BaseUrl().c_str(), 1);
    TestServer server;
    const Api api(server.Port());
    ASSERT_EQ(api.Post("/api/v1/settings/1", {{"ksef_environment", "test"}, {"ksef_token", kToken}}).status,
              200);
    const TestCertificate offline = IssueTestCertificate({.key = TestKey::EcP256, .use = TestUse::Offline});
    importCertificate(api, offline);
    if (!c.keySigns) {
      // The kept key is swapped for one on a curve the signing refuses.
      json entries = json::parse(files::ReadSecret(ksef::CertificatesPath()).value_or("[]"));
      ASSERT_EQ(entries.size(), 1u);
      entries[0]["key"] = IssueTestCertificate({.key = TestKey::EcP384, .use = TestUse::Offline}).keyPem;
      files::WriteSecret(ksef::CertificatesPath(), entries.dump());
    }

    ksef.HoldStatus(8);  // the invoice waits for its number a few seconds
    const uint64_t id = newInvoice(api, "71/2025");
    ASSERT_EQ(ksefPost(api, id, "send").status, 202);
    const uint64_t kor = correct(api, id);
    const ApiResult issued = ksefPost(api, kor, "offline");
    ASSERT_EQ(issued.status, 202) << issued.text;
    EXPECT_EQ(issued.json["data"]["ksef_verify_url_cert"], "");  // no document to sign yet

    const json sent = waitFor(api, kor, [](const json& i) { return i.value("ksef_state", "") == "sent"; });
    std::string xml;
    for (const KsefDouble::Invoice& taken : ksef.Invoices()) {
      if (taken.xml.find("<RodzajFaktury>KOR</RodzajFaktury>") != std::string::npos) {
        EXPECT_TRUE(taken.offline);
        xml = taken.xml;
      }
    }
    ASSERT_FALSE(xml.empty());
    const std::string url = sent.value("ksef_verify_url_cert", "?");
    const std::string print = api.Get("/invoice/" + std::to_string(kor) + "/print").text;
    if (c.keySigns) {
      EXPECT_EQ(CheckCertificateCode(url, kNip, offline.certificateDer), "") << url;
      EXPECT_NE(url.find("/" + crypto::Base64Url(crypto::Sha256(xml)) + "/"), std::string::npos) << url;
      EXPECT_EQ(count(print, "<svg class=\"ksefQr\""), 2u);
      EXPECT_NE(print.find(">CERTYFIKAT</div>"), std::string::npos);
    } else {
      EXPECT_EQ(url, "");
      EXPECT_EQ(count(print, "<svg class=\"ksefQr\""), 1u);
      EXPECT_EQ(print.find("CERTYFIKAT"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
