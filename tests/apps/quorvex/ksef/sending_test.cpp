// Sending invoices to KSeF against the test double (tests/ksef_double): the number, the UPO and the
// verification address of the very bytes received; faults that must end in "sent" without a second
// copy; refusals that must end in "rejected" and allow a corrected resend; a restart in the middle;
// and the token, which must never leave its file.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "apps/quorvex/ksef/ksef_number.h"
#include "ksef_double/ksef_double.h"
#include "platform/crypto/crypto.h"
#include "support/api_client.h"
#include "support/serve_process.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// The part after the last bar is the secret that the tests below search for in answers, output and
// files.
constexpr const char* kToken = "20261216-EC-0A1B2C3D4E-5F6A7B8C9D-11|nip-7251801126|5evncn2drfn4r7fe4ubqej";
constexpr const char* kNip = "7251801126";  // the seller of SampleInvoice

// Reads raw bytes, so a database can be searched like a text file. A file that cannot be opened
// gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The invoice as the API answers it, once `done` holds or after 30 s.
json waitFor(const Api& api, uint64_t id, const std::function<bool(const json&)>& done) {
  // The last answer is kept outside the loop, so that after a timeout the failure can tell the
  // state and error the invoice was stuck in. The failure does not stop the test: the caller gets
  // that last answer and its own checks run on it.
  json invoice;
  for (int i = 0; i < 300; ++i) {
    invoice = api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"];
    if (done(invoice)) return invoice;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "still " << invoice.value("ksef_state", "?") << ": " << invoice.value("ksef_error", "");
  return invoice;
}

// The state is sampled every 100 ms, so one that passes faster can be missed. Wait for states that
// last, such as "sent" or "rejected".
json waitForState(const Api& api, uint64_t id, const std::string& state) {
  return waitFor(api, id, [&](const json& i) { return i.value("ksef_state", "") == state; });
}

// How many copies of the document the double took.
int copies(const KsefDouble& ksef, const std::string& xml) {
  // Compares whole documents, so two invoices that differ in a single byte are not counted as
  // copies of each other.
  int n = 0;
  for (const KsefDouble::Invoice& i : ksef.Invoices()) n += i.xml == xml ? 1 : 0;
  return n;
}

// The double belongs to the fixture while each test starts its own server. The URL is therefore
// set before a server exists, and the double keeps its documents when a test replaces or kills the
// program. The static helpers take the Api as an argument because a test may talk to more than one
// server in turn.
class KsefSending : public ::testing::Test {
 protected:
  KsefSending() { ::setenv("QUORVEX_KSEF_URL", ksef_.BaseUrl().c_str(), 1); }
  ~KsefSending() override { ::unsetenv("QUORVEX_KSEF_URL"); }

  static void configure(const Api& api, const std::string& token = kToken) {
    ApiResult saved = api.Post("/api/v1/settings/1", {{"ksef_environment", "test"}, {"ksef_token", token}});
    ASSERT_EQ(saved.status, 200) << saved.text;
  }
  static uint64_t invoice(const Api& api, const std::string& number) {
    return api.Create("invoice", SampleInvoice(number))["ID"].get<uint64_t>();
  }
  // Returns as soon as the request is answered; sending goes on in the background, so a test
  // follows it with waitFor or waitForState. 202 means the invoice was queued, 409 that its
  // present state does not allow sending.
  static ApiResult send(const Api& api, uint64_t id) {
    return api.Post("/api/v1/invoice/" + std::to_string(id) + "/ksef/send", json::object());
  }
  // A correction of the invoice `id` that lowers its one line's price.
  static json correct(const Api& api, uint64_t id) {
    // The invoice is read back because the correction must name the line it changes by the ID that
    // the server gave it.
    json original = api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"];
    json line = original["items"][0];
    json changed = {{"product_name", line["product_name"]}, {"unit", line["unit"]},
                    {"quantity", line["quantity"]},         {"price", "9.00"},
                    {"vat_rate", line["vat_rate"]},         {"zw", false},
                    {"corrected_line", line["ID"]}};
    ApiResult made =
        api.Post("/api/v1/invoice/" + std::to_string(id) + "/correction",
                 {{"reason", "Rabat"}, {"correction_type", 2}, {"items", json::array({changed})}});
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(made.status, 200) << made.text;
    return made.json["data"];
  }
  // The place of the document that names `text` among those KSeF took, or -1.
  int arrival(const std::string& text) const {
    // Works on one copy of the list, because the program may upload another document during the
    // search. Positions follow the order in which the documents were taken, and the first match
    // wins.
    const std::vector<KsefDouble::Invoice> taken = ksef_.Invoices();
    for (std::size_t i = 0; i < taken.size(); ++i) {
      if (taken[i].xml.find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  KsefDouble ksef_{kToken, kNip};
};

TEST_F(KsefSending, SendsTheKeptDocumentAndKeepsItsNumberUpoAndVerificationAddress) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  const uint64_t id = invoice(api, "1/2025");
  // There is no UPO before sending, so the one found later must come from this submission.
  EXPECT_EQ(api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef/upo").status, 404);

  ApiResult queued = send(api, id);
  ASSERT_EQ(queued.status, 202) << queued.text;
  EXPECT_EQ(queued.json["ksef_state"], "queued");
  // Sending again is refused both while the invoice is queued and, below, after it was sent: a
  // second click cannot make a second copy.
  EXPECT_EQ(send(api, id).status, 409);

  json sent = waitForState(api, id, "sent");
  EXPECT_EQ(send(api, id).status, 409);
  const std::string number = sent["ksef_number"];
  EXPECT_TRUE(ksef::IsKsefNumber(number)) << number;
  // A KSeF number begins with the ten digits of the seller's NIP.
  EXPECT_EQ(number.substr(0, 10), kNip);
  EXPECT_FALSE(sent["ksef_sent_at"].is_null());
  EXPECT_FALSE(sent["issued_at"].is_null());
  // The double decrypts the token it was sent, so this checks that the encryption can be undone on
  // KSeF's side and yields the same text.
  EXPECT_EQ(ksef_.LastDecryptedToken(), kToken);

  // The bytes KSeF took are the kept document, and the verification address hashes them.
  ASSERT_EQ(ksef_.Invoices().size(), 1u);
  const std::string received = ksef_.Invoices()[0].xml;
  EXPECT_EQ(api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef").text, received);
  // The address holds the seller's NIP, the issue date with the day first, and the hash in the URL
  // form of Base64. The UPO below carries the same hash in standard Base64, so the two texts can
  // differ.
  EXPECT_EQ(sent["ksef_verify_url"], "https://qr-test.ksef.mf.gov.pl/invoice/7251801126/05-03-2025/" +
                                         crypto::Base64Url(crypto::Sha256(received)));

  // Sent invoices are locked.
  json change = SampleInvoice("1/2025");
  change["annotation"] = "changed";
  EXPECT_NE(api.Post("/api/v1/invoice/" + std::to_string(id), change).status, 200);

  // The UPO can arrive after the state has become "sent", so the condition ignores the invoice and
  // asks for the UPO itself until it is there.
  json withUpo = waitFor(api, id, [&](const json&) {
    return api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef/upo").status == 200;
  });
  const std::string upo = api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef/upo").text;
  EXPECT_NE(upo.find("<NumerKSeFDokumentu>" + number + "</NumerKSeFDokumentu>"), std::string::npos) << upo;
  EXPECT_NE(upo.find(crypto::Base64(crypto::Sha256(received))), std::string::npos);
  EXPECT_GE(ksef_.Calls("close"), 1);

  // An access token that ran out is refreshed, not replaced by a new authentication.
  ksef_.ExpireAccessTokens();
  // Counted after the first invoice was sent and compared after the second, so an additional
  // authentication would show as a higher number.
  const int authentications = ksef_.Calls("auth");
  const uint64_t second = invoice(api, "2/2025");
  ASSERT_EQ(send(api, second).status, 202);
  waitForState(api, second, "sent");
  EXPECT_GE(ksef_.Calls("refresh"), 1);
  EXPECT_EQ(ksef_.Calls("auth"), authentications);
}

TEST_F(KsefSending, NewKsefKeyIsReadAgainWhenTheOldOneIsRefused) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  const uint64_t first = invoice(api, "21/2025");
  ASSERT_EQ(send(api, first).status, 202);
  waitForState(api, first, "sent");
  // One read of the key was enough for the first invoice. After the rotation the count goes from 1
  // to 2: the key is kept between invoices and read again when KSeF refuses it.
  EXPECT_EQ(ksef_.Calls("certs"), 1);

  ksef_.RotateKey();
  const uint64_t second = invoice(api, "22/2025");
  ASSERT_EQ(send(api, second).status, 202);
  json sent = waitForState(api, second, "sent");
  // A refused key is overcome within the sending and leaves no error on the invoice.
  EXPECT_EQ(sent["ksef_error"], "");
  EXPECT_EQ(ksef_.Calls("certs"), 2);
  EXPECT_EQ(ksef_.Invoices().size(), 2u);
}

TEST_F(KsefSending, FaultsAreRetriedUntilSentAndNothingIsSentTwice) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  // With "drop" the connection breaks and with "drop_after" it breaks once the document has been
  // taken. In the second case the program cannot tell whether its upload arrived, so it must ask
  // KSeF before it sends again.
  const KsefDouble::Fault faults[] = {
      {"send", 429, 1, 1, "status"},   {"send", 500, 1, 1, "status"},   {"send", 0, 1, 1, "drop"},
      {"send", 0, 1, 1, "drop_after"}, {"status", 503, 2, 1, "status"}, {"open", 500, 1, 1, "status"},
      {"status", 0, 1, 1, "drop"},     {"list", 500, 1, 1, "status"},   {"upo", 500, 1, 1, "status"},
  };
  int n = 0;
  for (const KsefDouble::Fault& fault : faults) {
    SCOPED_TRACE(fault.op + " " + fault.action + " " + std::to_string(fault.status));
    if (fault.op == "list") ksef_.Inject({"send", 0, 1, 1, "drop_after"});  // the list is asked after that
    ksef_.Inject(fault);
    // Each fault gets an invoice with its own number, so the count of copies below concerns that
    // document alone.
    const uint64_t id = invoice(api, std::to_string(++n) + "/2025");
    ASSERT_EQ(send(api, id).status, 202);
    json sent = waitForState(api, id, "sent");
    EXPECT_TRUE(ksef::IsKsefNumber(sent.value("ksef_number", "")));
    // Exactly one copy: 0 would mean a document that KSeF lacks although the program calls it
    // sent, and 2 a repeated upload.
    EXPECT_EQ(copies(ksef_, api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef").text), 1);
  }
  EXPECT_GE(ksef_.Calls("list"), 2);  // the unknown outcomes were looked up, not sent again
}

TEST_F(KsefSending, RefusedInvoiceIsRejectedWithTheReasonAndCanBeCorrectedAndResent) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  const uint64_t id = invoice(api, "7/2025");
  // Set before sending, so the refusal meets this invoice's first upload.
  ksef_.RejectNext("Element P_2: numer faktury niezgodny z ewidencją");
  ASSERT_EQ(send(api, id).status, 202);
  json rejected = waitForState(api, id, "rejected");
  const std::string error = rejected["ksef_error"];
  // The user must see both KSeF's code, 450, and the reason it gave.
  EXPECT_NE(error.find("450"), std::string::npos) << error;
  EXPECT_NE(error.find("numer faktury niezgodny"), std::string::npos) << error;
  // The rejection takes back the issue date, so the invoice is a draft again and the edit below is
  // accepted under the same ID and number.
  EXPECT_TRUE(rejected["issued_at"].is_null());
  EXPECT_EQ(rejected["ksef_number"], "");

  json corrected = SampleInvoice("7/2025");
  corrected["annotation"] = "poprawiona";
  ApiResult saved = api.Post("/api/v1/invoice/" + std::to_string(id), corrected);
  ASSERT_EQ(saved.status, 200) << saved.text;
  ASSERT_EQ(send(api, id).status, 202);
  json sent = waitForState(api, id, "sent");
  EXPECT_EQ(sent["ksef_error"], "");
  const auto taken = ksef_.Invoices();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_NE(taken[0].hash, taken[1].hash);
  EXPECT_NE(taken[1].xml.find("poprawiona"), std::string::npos);
  // The kept document must be the corrected one, since that is what KSeF took in the end.
  EXPECT_EQ(api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef").text, taken[1].xml);
}

TEST_F(KsefSending, DuplicateKeepsTheNumberKsefGaveBefore) {
  // Declared outside the block so that the number outlives the first server, which ends with the
  // block. The double remembers the document meanwhile.
  std::string first;
  {
    TestServer server;
    const Api api(server.Port());
    configure(api);
    const uint64_t id = invoice(api, "9/2025");
    ASSERT_EQ(send(api, id).status, 202);
    first = waitForState(api, id, "sent")["ksef_number"];
  }
  // The same invoice from a fresh installation: KSeF answers 440 with the number it gave.
  TestServer server;
  const Api api(server.Port());
  configure(api);
  const uint64_t id = invoice(api, "9/2025");
  ASSERT_EQ(send(api, id).status, 202);
  json sent = waitForState(api, id, "sent");
  EXPECT_EQ(sent["ksef_number"], first);
  // The invoice counts as sent, yet its error field still mentions code 440, so the user can see
  // that KSeF had the document already.
  EXPECT_NE(sent["ksef_error"].get<std::string>().find("440"), std::string::npos);
}

TEST_F(KsefSending, RefusedTokenWaitsForANewOneAndTheTokenIsNeverShown) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Gathers what the server answers throughout the test, to be searched for the secrets at the
  // end.
  std::string answers;
  std::filesystem::path folder;
  {
    TestServer server;
    folder = server.AppFolder();
    const Api api(server.Port());
    configure(api, "20261216-EC-REVOKED000-0000000000-00|nip-7251801126|0ld5ecret");
    const uint64_t id = invoice(api, "3/2025");
    const uint64_t waitingToo = invoice(api, "6/2025");
    // The second is queued after KSeF refused the token: it waits and says why, too.
    for (uint64_t queued : {id, waitingToo}) {
      answers += send(api, queued).text;
      json waiting = waitFor(api, queued, [](const json& i) {
        return i.value("ksef_error", "").find("token") != std::string::npos;
      });
      EXPECT_EQ(waiting["ksef_state"], "queued");
    }
    EXPECT_EQ(ksef_.Invoices().size(), 0u);
    // One authentication for two invoices: the second got its error without another attempt.
    EXPECT_EQ(ksef_.Calls("auth"), 1);  // the refused token is not tried again

    // Saving a new token is enough to get both invoices moving; neither is sent again by the test.
    configure(api);
    json sent = waitForState(api, id, "sent");
    EXPECT_EQ(waitForState(api, waitingToo, "sent")["ksef_error"], "");
    // Covers the settings and the invoices, as JSON, as pages, as the print and as the kept
    // document.
    const std::string targets[] = {"/api/v1/settings/1",
                                   "/api/v1/invoice/",
                                   "/api/v1/invoice/" + std::to_string(id),
                                   "/settings/1",
                                   "/invoice/" + std::to_string(id),
                                   "/invoice/" + std::to_string(id) + "/print",
                                   "/api/v1/invoice/" + std::to_string(id) + "/ksef"};
    for (const std::string& target : targets) answers += api.Get(target).text;
    // A failing upload makes the program deal with an error while it holds the valid token, so
    // whatever it prints about it is captured too.
    ksef_.Inject({"send", 500, 1, 1, "status"});
    const uint64_t other = invoice(api, "4/2025");
    answers += send(api, other).text;
    waitForState(api, other, "sent");
  }
  // Taken after the block has ended, so the output of the server's shutdown is searched as well.
  const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  if (HasFailure()) std::cout << out;  // the failures above were printed into the capture
  for (const char* secret : {"5evncn2drfn4r7fe4ubqej", "0ld5ecret"}) {
    EXPECT_EQ(answers.find(secret), std::string::npos) << secret;
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
  // Shows that the search had something to find: the settings were among the answers, and they
  // tell that a token is set without telling which.
  EXPECT_NE(answers.find("ksef_token_set"), std::string::npos);
}

TEST_F(KsefSending, DatabaseAndBackupsNeverHoldTheToken) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  const uint64_t id = invoice(api, "5/2025");
  ASSERT_EQ(send(api, id).status, 202);
  waitForState(api, id, "sent");
  // Walks through the whole folder of the program after a completed sending, when the token has
  // been both saved and used. The file skipped below is the one place where it may be.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(server.AppFolder())) {
    if (!entry.is_regular_file() || entry.path().filename() == "ksef-token") continue;
    EXPECT_EQ(readFile(entry.path()).find("5evncn2drfn4r7fe4ubqej"), std::string::npos) << entry.path();
  }
}

TEST_F(KsefSending, RestartInTheMiddleLosesNothingAndSendsNothingTwice) {
  // Both programs of a case use this folder, so the second finds the database and the token of the
  // first and needs no configure().
  TempDir home;
  const std::string cases[] = {"after the upload", "with the upload's outcome unknown"};
  int n = 0;
  for (const std::string& moment : cases) {
    SCOPED_TRACE(moment);
    uint64_t id = 0;
    {
      // A process of its own rather than a TestServer, because it has to be killed without a
      // chance to finish its work.
      ServeProcess program(home.Path());
      const Api api(program.Port());
      configure(api);
      id = invoice(api, std::to_string(++n) + "/2025");
      // In the first case the document is taken but gets no number, so the restarted program has
      // to go on asking. In the second the answer to the upload is lost and the list, which could
      // settle the matter, cannot be reached.
      if (n == 1) {
        ksef_.HoldStatus(100000);  // numbered only after the restart
      } else {
        ksef_.Inject({"send", 0, 1, 1, "drop_after"});
        ksef_.Inject({"list", 0, 1000, 1, "drop"});  // the program cannot learn the outcome before it dies
      }
      // Counted before sending, because the double still holds the document of the previous case.
      const std::size_t before = ksef_.Invoices().size();
      ASSERT_EQ(send(api, id).status, 202);
      // Waits up to 6 s (300 times 20 ms) for the double to have the document, and the kill
      // follows at once: killed earlier, the program would have nothing that it could send twice.
      for (int i = 0; i < 300 && ksef_.Invoices().size() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_EQ(ksef_.Invoices().size(), before + 1);
      program.Kill();
    }
    // The double must work normally again before the new process starts, or its first attempts
    // would still meet the faults.
    ksef_.HoldStatus(1);
    ksef_.ClearFaults();
    ServeProcess program(home.Path());
    const Api api(program.Port());
    json sent = waitForState(api, id, "sent");
    EXPECT_TRUE(ksef::IsKsefNumber(sent.value("ksef_number", "")));
    EXPECT_EQ(copies(ksef_, api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef").text), 1);
  }
}

TEST_F(KsefSending, OfflineInvoiceIsPrintedWithOfflineCodeAndSentLaterInOfflineMode) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  ::setenv("QUORVEX_KSEF_URL", "http://127.0.0.1:1/v2", 1);  // KSeF cannot be reached
  const uint64_t id = invoice(api, "11/2025");
  // Accepted although KSeF cannot be reached: the document is made and kept first, and sent when
  // that becomes possible.
  ApiResult offline = api.Post("/api/v1/invoice/" + std::to_string(id) + "/ksef/offline", json::object());
  ASSERT_EQ(offline.status, 202) << offline.text;
  EXPECT_EQ(offline.json["ksef_state"], "offline");
  // An offline invoice is already waiting to be sent, so a normal sending is refused.
  EXPECT_EQ(send(api, id).status, 409);
  const std::string xml = api.Get("/api/v1/invoice/" + std::to_string(id) + "/ksef").text;
  const std::string print = api.Get("/invoice/" + std::to_string(id) + "/print").text;
  EXPECT_NE(print.find("<svg class=\"ksefQr\""), std::string::npos);
  EXPECT_NE(print.find(">OFFLINE</div>"), std::string::npos);
  // The printed page carries the hash of the kept document, so these bytes must not change once
  // the page has been handed over.
  EXPECT_NE(print.find(crypto::Base64Url(crypto::Sha256(xml))), std::string::npos);
  // An error shows that sending was tried and failed. The state must stay "offline", since a
  // failed attempt does not end the wait.
  json waiting = waitFor(api, id, [](const json& i) { return !i.value("ksef_error", "").empty(); });
  EXPECT_EQ(waiting["ksef_state"], "offline");

  ::setenv("QUORVEX_KSEF_URL", ksef_.BaseUrl().c_str(), 1);
  // No new request is made: the running program notices the changed address and sends the invoice
  // by itself.
  json sent = waitForState(api, id, "sent");
  ASSERT_EQ(ksef_.Invoices().size(), 1u);
  EXPECT_TRUE(ksef_.Invoices()[0].offline);
  // KSeF gets the very bytes that were printed before, so the code on the page already handed over
  // still matches.
  EXPECT_EQ(ksef_.Invoices()[0].xml, xml);
  const std::string printed = api.Get("/invoice/" + std::to_string(id) + "/print").text;
  EXPECT_NE(printed.find(">" + sent["ksef_number"].get<std::string>() + "</div>"), std::string::npos);
  // Once there is a number, it takes the place of the OFFLINE label under the code.
  EXPECT_EQ(printed.find(">OFFLINE</div>"), std::string::npos);
}

TEST_F(KsefSending, RefusesWhatCannotBeSent) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  EXPECT_EQ(send(api, 999).status, 404);
  // An ID that is not a number is answered like an unknown one, with 404.
  EXPECT_EQ(api.Post("/api/v1/invoice/abc/ksef/send", json::object()).status, 404);
  EXPECT_EQ(api.Get("/api/v1/invoice/999/ksef/upo").status, 404);
  // An issue date after today: the document would be refused; the draft stays a draft.
  const uint64_t id = api.Create("invoice", SampleInvoice("12/2099", "2099-01-02"))["ID"];
  ApiResult refused = send(api, id);
  EXPECT_EQ(refused.status, 400) << refused.text;
  json stored = api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"];
  // The refusal comes before anything is stored: no issue date, no state, and no document at KSeF.
  EXPECT_TRUE(stored["issued_at"].is_null());
  EXPECT_EQ(stored["ksef_state"], "");
  EXPECT_EQ(ksef_.Invoices().size(), 0u);
}

}  // namespace
}  // namespace quorvex::testing

namespace quorvex::testing {
namespace {

TEST_F(KsefSending, CorrectionOfASentInvoiceIsSentOnItsOwnWithItsOwnNumberUpoAndCode) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  const uint64_t id = invoice(api, "21/2025");
  ASSERT_EQ(send(api, id).status, 202);
  const std::string number = waitForState(api, id, "sent")["ksef_number"];

  const json correction = correct(api, id);
  const std::string kor = std::to_string(correction["ID"].get<uint64_t>());
  EXPECT_EQ(correction["ksef_state"], "");  // not the sent state of the invoice it corrects
  EXPECT_EQ(correction["ksef_number"], "");
  EXPECT_TRUE(correction["ksef_sent_at"].is_null());
  // Making a correction sends nothing by itself; KSeF still has just the original invoice.
  EXPECT_EQ(ksef_.Invoices().size(), 1u);

  ApiResult queued = api.Post("/api/v1/invoice/" + kor + "/ksef/send", json::object());
  ASSERT_EQ(queued.status, 202) << queued.text;
  const json sent = waitForState(api, correction["ID"], "sent");
  const std::string own = sent["ksef_number"];
  EXPECT_TRUE(ksef::IsKsefNumber(own)) << own;
  EXPECT_NE(own, number);
  ASSERT_EQ(ksef_.Invoices().size(), 2u);
  // The original was taken first, at 0, so the correction is at 1; the size was asserted just
  // before.
  const std::string received = ksef_.Invoices()[1].xml;
  EXPECT_NE(received.find("<RodzajFaktury>KOR</RodzajFaktury>"), std::string::npos);
  // The correction names the original by its KSeF number, which is why the original must have one
  // before the correction can go out.
  EXPECT_NE(received.find("<NrKSeFFaKorygowanej>" + number + "</NrKSeFFaKorygowanej>"), std::string::npos);
  EXPECT_EQ(api.Get("/api/v1/invoice/" + kor + "/ksef").text, received);
  EXPECT_NE(sent.value("ksef_verify_url", "").find(crypto::Base64Url(crypto::Sha256(received))),
            std::string::npos);
  waitFor(api, correction["ID"],
          [&](const json&) { return api.Get("/api/v1/invoice/" + kor + "/ksef/upo").status == 200; });
  // The UPO must confirm the correction's own number and not that of the invoice it corrects.
  EXPECT_NE(api.Get("/api/v1/invoice/" + kor + "/ksef/upo").text.find("<NumerKSeFDokumentu>" + own + "<"),
            std::string::npos);
  // The invoice corrected keeps its own.
  EXPECT_EQ(api.Get("/api/v1/invoice/" + std::to_string(id)).json["data"]["ksef_number"], number);
}

TEST_F(KsefSending, CorrectionOfAQueuedInvoiceWaitsForItsNumberThenIsSent) {
  TestServer server;
  const Api api(server.Port());
  configure(api);
  const uint64_t id = invoice(api, "22/2025");
  const uint64_t unsent = invoice(api, "23/2025");
  // Issued but not sent, so it has no KSeF number and none is coming. Its correction would wait
  // without end and is refused with 400 at once.
  ASSERT_EQ(api.Post("/api/v1/invoice/" + std::to_string(unsent) + "/issue", json::object()).status, 200);
  const json unsentCorrection = correct(api, unsent);
  // The invoice it corrects is not on its way: KSeF would take the correction first.
  EXPECT_EQ(
      api.Post("/api/v1/invoice/" + std::to_string(unsentCorrection["ID"].get<uint64_t>()) + "/ksef/send",
               json::object())
          .status,
      400);

  // Set before the invoice is sent, so that the correction can be made and queued while the number
  // is still awaited.
  ksef_.HoldStatus(8);  // the invoice waits for its number a few seconds
  ASSERT_EQ(send(api, id).status, 202);
  const json correction = correct(api, id);
  EXPECT_EQ(correction["ksef_state"], "");
  EXPECT_EQ(correction["ksef_error"], "");
  ASSERT_EQ(api.Post("/api/v1/invoice/" + std::to_string(correction["ID"].get<uint64_t>()) + "/ksef/send",
                     json::object())
                .status,
            202);
  // The correction is accepted into the queue and tells what it waits for; at this point no
  // correction may have reached KSeF, hence the -1 below.
  const json waiting = waitFor(api, correction["ID"], [](const json& i) {
    return i.value("ksef_error", "").find("czeka na numer KSeF") != std::string::npos;
  });
  EXPECT_EQ(waiting["ksef_state"], "queued");
  EXPECT_EQ(arrival("<RodzajFaktury>KOR</RodzajFaktury>"), -1);

  const std::string number = waitForState(api, id, "sent")["ksef_number"];
  const json sent = waitForState(api, correction["ID"], "sent");
  EXPECT_TRUE(ksef::IsKsefNumber(sent.value("ksef_number", "")));
  // The note about waiting is cleared once the correction has been sent.
  EXPECT_EQ(sent["ksef_error"], "");
  const int kor = arrival("<NrKSeFFaKorygowanej>" + number + "</NrKSeFFaKorygowanej>");
  // Compares places in the order of arrival: with the invoice at 0, the correction has to be at 1
  // or later.
  EXPECT_GT(kor, arrival("<P_2>22/2025</P_2>"));
  EXPECT_GE(kor, 0);
}

TEST_F(KsefSending, CorrectionsThatCopiedTheStateOfTheirInvoiceAreUnsentAfterARestart) {
  TempDir home;
  // Two corrections of one invoice: `own` is really sent, while `copied` remains a draft and only
  // gets the look of a sent one below. The restart must tell them apart.
  uint64_t copied = 0, own = 0;
  {
    ServeProcess program(home.Path());
    const Api api(program.Port());
    configure(api);
    const uint64_t id = invoice(api, "24/2025");
    ASSERT_EQ(send(api, id).status, 202);
    waitForState(api, id, "sent");
    own = correct(api, id)["ID"];
    ASSERT_EQ(api.Post("/api/v1/invoice/" + std::to_string(own) + "/ksef/send", json::object()).status, 202);
    waitForState(api, own, "sent");
    copied = correct(api, id)["ID"];
    // The program is stopped before the database is opened here, so the two do not write to it at
    // the same time.
    program.Stop();
  }
  {
    // What an earlier version stored: the state of the invoice corrected, with no submission.
    SQLite::Database db((home.Path() / ".Quorvex" / "production.db").string(), SQLite::OPEN_READWRITE);
    // Sets the state and the time but adds no submission, which is the difference between this
    // correction and the one that was really sent.
    db.exec("UPDATE invoices SET ksef_state = 'sent', ksef_sent_at = '2025-03-06 10:00:00' WHERE id = " +
            std::to_string(copied));
  }
  ServeProcess program(home.Path());
  const Api api(program.Port());
  const json forgotten = api.Get("/api/v1/invoice/" + std::to_string(copied)).json["data"];
  // The restarted program clears both values, so this correction can still be sent.
  EXPECT_EQ(forgotten["ksef_state"], "");
  EXPECT_TRUE(forgotten["ksef_sent_at"].is_null());
  const json kept = api.Get("/api/v1/invoice/" + std::to_string(own)).json["data"];
  // The control: a correction with a submission of its own keeps its state and number through the
  // same restart.
  EXPECT_EQ(kept["ksef_state"], "sent");
  EXPECT_TRUE(ksef::IsKsefNumber(kept.value("ksef_number", "")));
}

}  // namespace
}  // namespace quorvex::testing
