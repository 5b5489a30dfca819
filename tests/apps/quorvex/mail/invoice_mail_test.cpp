// E-mailing invoices through the real program against a real SMTP server on loopback (aiosmtpd, which
// reads each message back with Python's email module) and the KSeF double: the settings of the mail
// account and its write-only password, the order KSeF imposes, the fields the API refuses, the queue's
// retries and refusals, and a restart with messages queued.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/quorvex/mail/templates.h"
#include "ksef_double/ksef_double.h"
#include "support/api_client.h"
#include "support/serve_process.h"
#include "support/smtp_double.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

constexpr const char* kToken = "20261216-EC-0A1B2C3D4E-5F6A7B8C9D-11|nip-7251801126|5ecret7oken0f7he5eller";
constexpr const char* kNip = "7251801126";
// The letter outside ASCII makes the login and the password file carry UTF-8 unchanged.
constexpr const char* kPassword = "Hasło-d0-p0czty!";
constexpr const char* kSubject = "Faktura 1/2025 — zażółć gęślą jaźń ŻÓŁW";

// The mail account of the tests: the SMTP double on this computer, without encryption.
json account(const SmtpDouble& smtp) {
  // The port travels as text, like the other settings. The domain of mail_from matters later: the
  // sending test expects it in the HELO name and in the Message-ID.
  return {{"smtp_host", "127.0.0.1"},
          {"smtp_port", std::to_string(smtp.Port())},
          {"smtp_security", "none"},
          {"smtp_user", ""},
          {"mail_from", "biuro@zolw.pl"},
          {"mail_from_name", "Zakład Żółw"},
          {"mail_reply_to", "ksiegowa@zolw.pl"}};
}

// Saves just the fields given, so a second call can add to the first. A failed ASSERT leaves this
// helper but not the calling test, which carries on.
void configure(const Api& api, const json& settings) {
  const ApiResult saved = api.Post("/api/v1/settings/1", settings);
  ASSERT_EQ(saved.status, 200) << saved.text;
}

// An invoice for a consumer (no tax number): it may be e-mailed before KSeF.
json consumerInvoice(const std::string& number) {
  json invoice = SampleInvoice(number);
  invoice["c_nip"] = "";
  invoice["c_name"] = "Jan Kowalski";
  invoice["c_email"] = "jan@kowalski.pl";
  return invoice;
}

// For example, path(7, "/email") gives /api/v1/invoice/7/email, and without the second argument it
// is the invoice itself.
std::string path(uint64_t id, const std::string& rest = "") {
  return "/api/v1/invoice/" + std::to_string(id) + rest;
}

// The messages are read from the invoice's own record, so the tests see the state a user of the
// API would see.
json emailsOf(const Api& api, uint64_t id) { return api.Get(path(id)).json["data"]["emails"]; }

// The invoice's messages once every one has left the queue (or after 40 s).
json settled(const Api& api, uint64_t id) {
  json emails;
  for (int i = 0; i < 400; ++i) {
    emails = emailsOf(api, id);
    // An empty list has nothing open and is returned at once, which is why callers check the size
    // before they index.
    bool open = false;
    for (const json& e : emails) open = open || e["state"] == "queued";
    if (!open) return emails;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Marks the test as failed but still returns the last list, so the caller's own checks show what
  // state it was in.
  ADD_FAILURE() << "still queued: " << emails.dump();
  return emails;
}

// Binary mode keeps line ends as they are, which the byte-for-byte comparisons need. A file that
// cannot be opened gives an empty text.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Follows the password through its life: saved, used for a login, replaced by a wrong one, set
// again and removed. Answers tell only whether one is set.
TEST(MailSettings, ThePasswordIsWriteOnlyAndKeptOnlyInItsOwnFile) {
  SmtpDouble smtp({.auth = std::string("biuro@zolw.pl:") + kPassword});
  TestServer server;
  const Api api(server.Port());
  json settings = account(smtp);
  settings["smtp_user"] = "biuro@zolw.pl";
  settings["smtp_password"] = kPassword;
  const ApiResult saved = api.Post("/api/v1/settings/1", settings);
  ASSERT_EQ(saved.status, 200) << saved.text;
  EXPECT_EQ(saved.json["data"]["smtp_password_set"], true);
  EXPECT_EQ(saved.json["data"]["smtp_host"], "127.0.0.1");
  // Searches the raw answer rather than one field, so the password would be found under any name.
  EXPECT_EQ(saved.text.find(kPassword), std::string::npos);
  const ApiResult read = api.Get("/api/v1/settings/1");
  EXPECT_EQ(read.json["data"]["smtp_password_set"], true);
  EXPECT_EQ(read.json["data"]["mail_from_name"], "Zakład Żółw");
  EXPECT_EQ(read.text.find(kPassword), std::string::npos);

  // The test message logs in with it; a wrong one shows the server's exact answer.
  const ApiResult tested = api.Post("/api/v1/mail/test", json::object());
  ASSERT_EQ(tested.status, 200) << tested.text;
  const auto got = smtp.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  // A test message without a "to" goes to the account's own sender address.
  EXPECT_EQ(got[0]["rcpt_tos"], json::array({"biuro@zolw.pl"}));
  EXPECT_EQ(got[0]["headers"]["Subject"], "Wiadomość testowa programu Quorvex");
  EXPECT_TRUE(got[0]["authenticated"]);
  // Sends the password alone; the host and user saved before must stay for the next login to reach
  // the same server.
  ASSERT_EQ(api.Post("/api/v1/settings/1", {{"smtp_password", "nie to hasło"}}).status, 200);
  const ApiResult refused = api.Post("/api/v1/mail/test", {{"to", "jan@kowalski.pl"}});
  // The program itself worked and the mail server refused, hence 502, with that server's words in
  // "error" and the Polish explanation in "message".
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.json["error"], "535 5.7.8 Authentication credentials invalid");
  EXPECT_EQ(refused.json["message"], "Serwer poczty nie przyjął wiadomości");
  EXPECT_EQ(api.Post("/api/v1/mail/test", {{"to", "nie-adres"}}).status, 400);

  // Set again, then cleared by an empty text.
  ASSERT_EQ(api.Post("/api/v1/settings/1", {{"smtp_password", kPassword}}).status, 200);
  // The right password has to be stored again before this search, because the wrong one had
  // replaced it and a search for kPassword would then prove little. The walk covers the whole home
  // folder, including any logs and database there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(server.Home())) {
    if (!entry.is_regular_file() || entry.path().filename() == "smtp-password") continue;
    EXPECT_EQ(readFile(entry.path()).find(kPassword), std::string::npos) << entry.path();
  }
  // The file holds the bare password, without a line break or any other addition.
  EXPECT_EQ(readFile(server.AppFolder() / "smtp-password"), kPassword);
  // An empty text removes the password and its file, whereas leaving the field out keeps it.
  const ApiResult removed = api.Post("/api/v1/settings/1", {{"smtp_password", ""}});
  EXPECT_EQ(removed.json["data"]["smtp_password_set"], false);
  EXPECT_FALSE(std::filesystem::exists(server.AppFolder() / "smtp-password"));
}

TEST(MailSettings, RefusesWhatCannotWorkAndClearsFieldsSentEmpty) {
  SmtpDouble smtp;
  TestServer server;
  const Api api(server.Port());
  configure(api, account(smtp));
  struct Case {
    json body;
    std::string field;
  };
  // Sending without encryption is refused for a host elsewhere, while account() may use it with
  // 127.0.0.1. A port above 65535 cannot exist, and a line break in the sender's name could add a
  // header of its own, here a Bcc.
  const Case cases[] = {
      {{{"smtp_security", "none"}, {"smtp_host", "smtp.example.com"}}, "Settings.SmtpSecurity"},
      {{{"smtp_security", "ssl"}}, "Settings.SmtpSecurity"},
      {{{"smtp_port", "70000"}}, "Settings.SmtpPort"},
      {{{"smtp_host", "smtp example.com"}}, "Settings.SmtpHost"},
      {{{"mail_from", "biuro.zolw.pl"}}, "Settings.MailFrom"},
      {{{"mail_reply_to", "a@b@c"}}, "Settings.MailReplyTo"},
      {{{"mail_from_name", "Żółw\r\nBcc: x@example.com"}}, "Settings.MailFromName"},
      {{{"mail_subject_pl", std::string(251, 'x')}}, "Settings.MailSubjectPl"},
      {{{"smtp_password", "a\nb"}}, "Settings.SmtpPassword"},
  };
  for (const Case& c : cases) {
    const ApiResult r = api.Post("/api/v1/settings/1", c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump() << " " << r.text;
    // Stops before the next line indexes the list: reading a missing key of a const json object is
    // undefined.
    ASSERT_TRUE(r.json.contains("errors")) << r.text;
    EXPECT_EQ(r.json["errors"][0]["field"], c.field) << c.body.dump();
  }
  // None of them changed anything.
  const json kept = api.Get("/api/v1/settings/1").json["data"];
  EXPECT_EQ(kept["smtp_security"], "none");
  EXPECT_EQ(kept["mail_reply_to"], "ksiegowa@zolw.pl");
  EXPECT_EQ(kept["smtp_password_set"], false);

  // Changing the server together with its security is one save; emptying a field clears it.
  const ApiResult tls = api.Post("/api/v1/settings/1", {{"smtp_host", "smtp.example.com"},
                                                        {"smtp_security", "tls"},
                                                        {"smtp_port", "465"},
                                                        {"mail_reply_to", ""},
                                                        {"mail_subject_pl", "Faktura {number}"}});
  // Host and security must be judged together: this host with the old "none" is just what the
  // first case above refuses.
  ASSERT_EQ(tls.status, 200) << tls.text;
  const json changed = api.Get("/api/v1/settings/1").json["data"];
  EXPECT_EQ(changed["smtp_security"], "tls");
  EXPECT_EQ(changed["mail_reply_to"], "");
  // This field was not in the body, so it keeps its value, unlike mail_reply_to, which was sent
  // empty.
  EXPECT_EQ(changed["mail_from"], "biuro@zolw.pl");
  EXPECT_EQ(changed["mail_subject_pl"], "Faktura {number}");
  ASSERT_EQ(api.Post("/api/v1/settings/1", {{"mail_subject_pl", ""}}).status, 200);
  EXPECT_EQ(api.Get("/api/v1/settings/1").json["data"]["mail_subject_pl"], "");
}

TEST(MailTemplateText, FillsFieldsAndLeavesOutLinesWithAnEmptyOne) {
  const std::map<std::string, std::string, std::less<>> fields = {
      {"number", "7/2026"}, {"ksef_number", ""}, {"seller", "Żółw"}};
  // With true as the last argument, a line whose field is empty disappears together with its line
  // break, so no bare "Numer KSeF:" is left. A name missing from the map stays as typed, braces
  // included.
  EXPECT_EQ(
      mail::FillTemplate("Faktura {number}\nNumer KSeF: {ksef_number}\n{unknown} {seller}\n", fields, true),
      "Faktura 7/2026\n{unknown} Żółw\n");
  // With false the line is kept and the empty field leaves a gap, as suits a subject, which has
  // just one line.
  EXPECT_EQ(mail::FillTemplate("{number} / {ksef_number}", fields, false), "7/2026 / ");
  for (const char* language : {"pl", "en", "ua"}) {
    const mail::MailTemplate t = mail::BuiltInTemplate(language);
    EXPECT_NE(t.subject.find("{number}"), std::string::npos) << language;
    // The templates must name all these fields, because a value missing from the text would simply
    // not reach the buyer.
    for (const char* field :
         {"{number}", "{total}", "{due_date}", "{ksef_number}", "{verify_url}", "{seller}"}) {
      EXPECT_NE(t.text.find(field), std::string::npos) << language << " " << field;
    }
  }
}

// The wrong addresses lack an @, lack a domain, hold a space or carry a line break that could
// smuggle in another header.
TEST(MailSettings, TheBuyersAddressIsCheckedWhenTheInvoiceIsSaved) {
  TestServer server;
  const Api api(server.Port());
  for (const char* wrong :
       {"jan.kowalski.pl", "jan@", "jan kowalski@example.com", "jan@example.com\nBcc: x@y.pl"}) {
    json invoice = consumerInvoice("E/1/2025");
    invoice["c_email"] = wrong;
    const ApiResult r = api.Post("/api/v1/invoice", invoice);
    EXPECT_EQ(r.status, 400) << wrong;
    ASSERT_TRUE(r.json.contains("errors")) << r.text;
    EXPECT_EQ(r.json["errors"][0]["field"], "Invoice.CEmail") << wrong;
  }
  // The same invoice with its usual address is saved, so the refusals above came from the address
  // alone.
  EXPECT_EQ(api.Post("/api/v1/invoice", consumerInvoice("E/1/2025")).status, 200);
}

// Gives a test its own KSeF and SMTP doubles and points the program at the first through an
// environment variable. Tests start their server in the body, after the variable is set.
class MailSending : public ::testing::Test {
 protected:
  // Members are built before this body runs, so ksef_ already has its address here. The variable
  // belongs to the whole process, so the destructor removes it again for the tests that follow.
  MailSending() { ::setenv("QUORVEX_KSEF_URL", ksef_.BaseUrl().c_str(), 1); }
  ~MailSending() override { ::unsetenv("QUORVEX_KSEF_URL"); }
  KsefDouble ksef_{kToken, kNip};
  SmtpDouble smtp_;
};

// Walks the whole path of a business invoice: refused before KSeF, sent there, offered as a draft,
// queued and delivered. What arrives is then compared with what the API serves.
TEST_F(MailSending, AnInvoiceSentToKsefGoesWithItsDocumentAndUpoByteForByte) {
  TestServer server;
  const Api api(server.Port());
  configure(api, account(smtp_));
  // A second save on top of the mail account, which stays in place.
  configure(api, {{"ksef_environment", "test"}, {"ksef_token", kToken}});
  json body = SampleInvoice("1/2025");
  body["c_email"] = "faktury@buyer.pl";
  const uint64_t id = api.Create("invoice", body)["ID"].get<uint64_t>();

  // A buyer with a NIP gets the invoice once KSeF has numbered it.
  const ApiResult early = api.Post(path(id, "/email"), json::object());
  EXPECT_EQ(early.status, 409) << early.text;
  EXPECT_EQ(early.json["ksef_first"], true);
  EXPECT_EQ(early.json["message"],
            "Faktura musi najpierw otrzymać numer KSeF: wyślij ją do KSeF albo wystaw offline");
  // The form learns the same thing from the draft, before anything is sent.
  EXPECT_EQ(api.Get(path(id, "/email")).json["data"]["ksef_first"], true);
  ASSERT_EQ(api.Post(path(id, "/ksef/send"), json::object()).status, 202);
  std::string upo;
  // KSeF answers later than the request, so this polls for up to 30 s, 300 tries of 100 ms, and
  // stops at the first 200.
  for (int i = 0; i < 300 && upo.empty(); ++i) {
    const ApiResult r = api.Get(path(id, "/ksef/upo"));
    if (r.status == 200) upo = r.text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(upo.empty());
  // Read after the UPO has arrived, because the KSeF number does not exist before the invoice is
  // accepted.
  const json invoice = api.Get(path(id)).json["data"];
  const std::string number = invoice["ksef_number"];
  const std::string xml = api.Get(path(id, "/ksef")).text;

  // The form starts from the buyer's address and the Polish template with the KSeF number and link.
  const json draft = api.Get(path(id, "/email")).json["data"];
  EXPECT_EQ(draft["to"], "faktury@buyer.pl");
  EXPECT_EQ(draft["subject"], "Faktura 1/2025 od Seller");
  EXPECT_NE(draft["text"].get<std::string>().find("Numer KSeF: " + number), std::string::npos)
      << draft["text"];
  EXPECT_NE(draft["text"].get<std::string>().find(invoice["ksef_verify_url"].get<std::string>()),
            std::string::npos);
  EXPECT_NE(draft["text"].get<std::string>().find("Termin zapłaty: 19.03.2025"), std::string::npos);
  // The draft proposes all three documents, which is why the empty body below asks for a PDF as
  // well.
  EXPECT_EQ(draft["attach"], json::array({"pdf", "xml", "upo"}));
  EXPECT_EQ(draft["ksef_first"], false);

  // No browser prints here: a PDF cannot be made, and nothing is queued.
  const ApiResult noPdf = api.Post(path(id, "/email"), json::object());
  // The PDF is needed before the message can be queued, so the request fails at once instead of
  // leaving a message that cannot be completed.
  EXPECT_EQ(noPdf.status, 503) << noPdf.text;
  EXPECT_EQ(emailsOf(api, id), json::array());

  // Naming the attachments leaves out the PDF. The copies are typed with a semicolon and come out
  // below as a comma-separated header.
  const ApiResult queued = api.Post(path(id, "/email"), {{"to", "faktury@buyer.pl"},
                                                         {"cc", "szef@buyer.pl; archiwum@buyer.pl"},
                                                         {"subject", kSubject},
                                                         {"text", draft["text"]},
                                                         {"attach", {"xml", "upo"}}});
  ASSERT_EQ(queued.status, 202) << queued.text;
  EXPECT_EQ(queued.json["status"], "queued");
  const json emails = settled(api, id);
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(emails[0]["state"], "sent");
  EXPECT_EQ(emails[0]["to"], "faktury@buyer.pl");
  EXPECT_EQ(emails[0]["subject"], kSubject);
  EXPECT_EQ(emails[0]["error"], "");

  const auto got = smtp_.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  const json& m = got[0];
  // The receiving side parses the message with Python's email module, so an empty list means it
  // found no fault in the structure.
  EXPECT_EQ(m["defects"], json::array());
  EXPECT_EQ(m["headers"]["Subject"], kSubject);
  EXPECT_EQ(m["headers"]["From"], "Zakład Żółw <biuro@zolw.pl>");
  EXPECT_EQ(m["headers"]["Reply-To"], "ksiegowa@zolw.pl");
  EXPECT_EQ(m["headers"]["Cc"], "szef@buyer.pl, archiwum@buyer.pl");
  // The envelope must name the Cc addresses too; a header alone delivers nothing to them.
  EXPECT_EQ(m["rcpt_tos"], json::array({"faktury@buyer.pl", "szef@buyer.pl", "archiwum@buyer.pl"}));
  EXPECT_EQ(m["mail_from"], "biuro@zolw.pl");
  // The greeting uses the sender's domain, and together with the search for "localhost" below this
  // shows that the local name stays out of the message.
  EXPECT_EQ(m["helo"], "zolw.pl");
  EXPECT_NE(m["headers"]["Message-ID"].get<std::string>().find("@zolw.pl>"), std::string::npos);
  EXPECT_EQ(smtp_.Raw(0).find("localhost"), std::string::npos);
  ASSERT_EQ(m["attachments"].size(), 2u);
  // The name ends in two dots because the buyer's name ends in one and the extension brings its
  // own.
  EXPECT_EQ(m["attachments"][0]["filename"], "1-2025-Buyer_Sp._z_o.o..xml");
  // Compares the decoded attachment with the bytes the API answered, so any change of encoding or
  // line ends on the way would show.
  EXPECT_EQ(readFile(m["attachments"][0]["path"].get<std::string>()), xml);
  EXPECT_EQ(m["attachments"][1]["filename"], "1-2025-Buyer_Sp._z_o.o.-UPO.xml");
  EXPECT_EQ(readFile(m["attachments"][1]["path"].get<std::string>()), upo);
}

// Goes through the reasons for refusal, from a missing account to single fields, and checks at the
// end that nothing was queued or delivered.
TEST_F(MailSending, RefusedFieldsAnswerTheValidationEnvelopeAndQueueNothing) {
  TestServer server;
  const Api api(server.Port());
  const uint64_t id = api.Create("invoice", consumerInvoice("2/2025"))["ID"].get<uint64_t>();
  // Sent before the account exists, so this order matters: after configure() the same request
  // would no longer be refused for that reason.
  const ApiResult noAccount = api.Post(path(id, "/email"), json::object());
  EXPECT_EQ(noAccount.status, 409);
  EXPECT_EQ(noAccount.json["message"], "Najpierw ustaw konto poczty w ustawieniach");
  configure(api, account(smtp_));
  json many = json::array();
  std::string twentyOne;
  for (int i = 0; i < 21; ++i) twentyOne += "a" + std::to_string(i) + "@x.pl,";
  struct Case {
    json body;
    std::string field, validation;
  };
  // The code tells the cases apart: " , " has separators but no address and counts as missing,
  // while the number 7 is a wrong type. The last case asks for a UPO, which this invoice cannot
  // have because it never went to KSeF.
  const Case cases[] = {
      {{{"to", "jan.kowalski.pl"}}, "Email.To", "email"},
      {{{"to", " , "}}, "Email.To", "required"},
      {{{"to", 7}}, "Email.To", "type"},
      {{{"cc", "a@x.pl, b@"}}, "Email.Cc", "email"},
      {{{"to", twentyOne}}, "Email.To", "max"},
      {{{"subject", "  "}}, "Email.Subject", "required"},
      {{{"subject", "Faktura\r\nBcc: x@example.com"}}, "Email.Subject", "mail_text"},
      {{{"text", std::string(20001, 'x')}}, "Email.Text", "mail_body"},
      {{{"attach", "xml"}}, "Email.Attach", "type"},
      {{{"attach", {"xml", "doc"}}}, "Email.Attach", "oneof"},
      {{{"attach", {"upo"}}}, "Email.Attach", "upo"},
  };
  for (const Case& c : cases) {
    const ApiResult r = api.Post(path(id, "/email"), c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump().substr(0, 80) << " " << r.text;
    EXPECT_EQ(r.json["message"], "data validation error");
    // Exactly one error also shows that the fields left out of the body are not reported as
    // missing.
    ASSERT_EQ(r.json["errors"].size(), 1u) << r.text;
    EXPECT_EQ(r.json["errors"][0]["field"], c.field) << c.body.dump().substr(0, 80);
    EXPECT_EQ(r.json["errors"][0]["validation"], c.validation) << c.body.dump().substr(0, 80);
  }
  EXPECT_EQ(api.PostRaw(path(id, "/email"), "application/json", "{\"to\":").status, 400);
  EXPECT_EQ(api.Post(path(9999, "/email"), json::object()).status, 404);
  EXPECT_EQ(emailsOf(api, id), json::array());
  EXPECT_TRUE(smtp_.Received().empty());
}

// The planned answers are used up in order. The first message meets 451, a dropped connection and
// then acceptance; the second meets 554 and is given up.
TEST_F(MailSending, RetriesTemporaryFailuresAndStopsAtPermanentOnesWithTheServersAnswer) {
  TestServer server;
  const Api api(server.Port());
  configure(api, account(smtp_));
  const uint64_t id = api.Create("invoice", consumerInvoice("3/2025"))["ID"].get<uint64_t>();
  // A consumer's invoice goes at once, with the document the API answers.
  smtp_.Plan(
      json::parse(R"([[451, "4.3.0 Try again later"], "drop", "accept", [554, "5.7.1 Rejected as spam"]])"));
  ASSERT_EQ(api.Post(path(id, "/email"), {{"attach", {"xml"}}}).status, 202);
  // While it waits for its next try, the invoice shows the server's answer.
  json waiting;
  // Waits up to 2.5 s for the first refusal to show. A new message has an empty error, so the
  // state "queued" alone would not prove that a try was made.
  for (int i = 0; i < 50; ++i) {
    waiting = emailsOf(api, id);
    if (!waiting.empty() && waiting[0]["error"] != "") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(waiting[0]["state"], "queued");
  EXPECT_EQ(waiting[0]["error"], "451 4.3.0 Try again later");
  json emails = settled(api, id);
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(emails[0]["state"], "sent");
  // Success clears the earlier 451, so a sent message shows no stale error.
  EXPECT_EQ(emails[0]["error"], "");
  const auto got = smtp_.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  // No "to" was given, so the address came from the invoice.
  EXPECT_EQ(got[0]["rcpt_tos"], json::array({"jan@kowalski.pl"}));
  EXPECT_EQ(readFile(got[0]["attachments"][0]["path"].get<std::string>()), api.Get(path(id, "/ksef")).text);

  // An empty list is a valid choice and sends the text without documents, unlike a missing list,
  // which falls back to the draft's.
  ASSERT_EQ(api.Post(path(id, "/email"), {{"attach", json::array()}}).status, 202);
  emails = settled(api, id);
  ASSERT_EQ(emails.size(), 2u);
  // The new message comes second in the list, after the one already sent.
  EXPECT_EQ(emails[1]["state"], "failed");
  EXPECT_EQ(emails[1]["error"], "554 5.7.1 Rejected as spam");
  // Still the one message from before: the rejected one was not accepted on some later try.
  EXPECT_EQ(smtp_.Received().size(), 1u);
}

// Uses its own double that demands a login, since smtp_ was made without one. A wrong password
// would not improve by waiting, so the message ends as failed instead of staying queued.
TEST_F(MailSending, ARefusedLoginStopsTheMessageWithTheServersAnswer) {
  SmtpDouble guarded({.auth = "biuro@zolw.pl:dobre"});
  TestServer server;
  const Api api(server.Port());
  json settings = account(guarded);
  settings["smtp_user"] = "biuro@zolw.pl";
  settings["smtp_password"] = "złe";
  configure(api, settings);
  const uint64_t id = api.Create("invoice", consumerInvoice("4/2025"))["ID"].get<uint64_t>();
  ASSERT_EQ(api.Post(path(id, "/email"), {{"attach", {"xml"}}}).status, 202);
  const json emails = settled(api, id);
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(emails[0]["state"], "failed");
  EXPECT_EQ(emails[0]["error"], "535 5.7.8 Authentication credentials invalid");
  // Nothing may arrive from a sender that did not log in.
  EXPECT_TRUE(guarded.Received().empty());
}

TEST_F(MailSending, MessagesQueuedBeforeAKillAreDeliveredOnceAfterTheRestart) {
  // Declared outside the inner scope so that the folder with the queue outlives the first process
  // and serves the second.
  TempDir home;
  uint64_t ids[2] = {};
  {
    ServeProcess program(home.Path());
    const Api api(program.Port());
    // The server answers "try later" for now: the messages wait in the queue.
    smtp_.Plan(json::array({json::array({421, "4.7.0 Too busy"}), json::array({421, "4.7.0 Too busy"})}));
    configure(api, account(smtp_));
    for (int k = 0; k < 2; ++k) {
      ids[k] =
          api.Create("invoice", consumerInvoice("R/" + std::to_string(k) + "/2025"))["ID"].get<uint64_t>();
      ASSERT_EQ(api.Post(path(ids[k], "/email"), {{"attach", {"xml"}}}).status, 202);
    }
    json waiting;
    // Waits up to 5 s until the second message has met a refusal, so the kill hits a queue that
    // has already been worked on.
    for (int i = 0; i < 100; ++i) {
      waiting = emailsOf(api, ids[1]);
      if (!waiting.empty() && waiting[0]["error"] != "") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(waiting[0]["error"], "421 4.7.0 Too busy");
    // Ends the process without an orderly stop, so the messages must have been stored already when
    // the API answered 202.
    program.Kill();
  }
  // Starts on the same home folder, and nothing is posted again: what is delivered from here on
  // comes from the stored queue.
  ServeProcess program(home.Path());
  const Api api(program.Port());
  for (uint64_t id : ids) {
    const json emails = settled(api, id);
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0]["state"], "sent");
  }
  // A while later there is still one copy of each.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Received() takes what has arrived by now, so a duplicate sent during the pause would raise the
  // count above two.
  const auto got = smtp_.Received();
  ASSERT_EQ(got.size(), 2u);
  // Two different identifiers show that both invoices went out, not one of them twice.
  EXPECT_NE(got[0]["headers"]["Message-ID"], got[1]["headers"]["Message-ID"]);
}

}  // namespace
}  // namespace quorvex::testing
