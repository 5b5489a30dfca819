// E-mailing the invoices selected in the list, each to its own buyer, and payment reminders, through
// the real program (with its printing browser, so that every message carries the invoice's PDF)
// against a real SMTP server on loopback that reads each message back with Python's email module.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/printing/attached_browser.h"
#include "support/api_client.h"
#include "support/smtp_double.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Ends the printing browser once the server (declared after it) has stopped.
struct PrintingGuard {
  // Running this in a destructor ends the browser even when a failed ASSERT leaves the test early.
  ~PrintingGuard() { program::StopPrinting(); }
};

// The program with its printing browser, the SMTP double as its mail account, and today fixed at
// 31.12.2026.
class MailSelected : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the server is already up when the day is fixed
  // and its secret is handed to the printing.
  MailSelected() {
    models::SetToday(models::CustomDate::Parse("2026-12-31"));
    program::EnablePrinting(server_.Secret());
  }
  // The fixed day belongs to the process, not to the fixture, so it is cleared here or later tests
  // would inherit it.
  ~MailSelected() override { models::SetToday(std::nullopt); }

  // Tests call this themselves instead of the constructor, because one of them first needs a
  // program without an account. An ASSERT here ends only this helper, so the calling test goes on
  // after a failure.
  void configureAccount() {
    const ApiResult saved = api_.Post("/api/v1/settings/1", {{"smtp_host", "127.0.0.1"},
                                                             {"smtp_port", std::to_string(smtp_.Port())},
                                                             {"smtp_security", "none"},
                                                             {"mail_from", "biuro@zolw.pl"},
                                                             {"mail_from_name", "Zakład Żółw"}});
    ASSERT_EQ(saved.status, 200) << saved.text;
  }

  // An invoice of the seller "Zakład Żółw" issued on `date` (due 14 days later) for `buyer`; with an
  // empty nip, a consumer's invoice, which may be e-mailed before KSeF.
  uint64_t invoice(const std::string& number, const std::string& buyer, const std::string& email,
                   const std::string& nip = "", const std::string& date = "2026-11-16",
                   const std::string& price = "10036.98") {
    // The default price comes to 12 345,49 zł gross: 10036.98 plus 23% VAT of 2308.51. The message
    // texts below expect that amount, so price and texts must change together.
    json body = SampleInvoice(number, date);
    body["me_name"] = "Zakład Żółw";
    body["me_account"] = "61109010140000071219812874";
    body["c_name"] = buyer;
    body["c_nip"] = nip;
    body["c_email"] = email;
    body["items"] = json::array({SampleLine("Usługa księgowa", "1", price)});
    return api_.Create("invoice", body)["ID"].get<uint64_t>();
  }

  // The states of the messages once none is queued (or after 60 s).
  json settled(const std::vector<uint64_t>& mailIds) {
    // The list must not be empty, since the endpoint answers an empty ids parameter with 400.
    std::string ids;
    for (uint64_t id : mailIds) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    json states;
    for (int i = 0; i < 600; ++i) {
      states = api_.Get("/api/v1/mail/states?ids=" + ids).json["data"];
      // A message missing from the answer counts as still open, so a short answer is polled again
      // and not taken for a finished one.
      bool open = states.size() != mailIds.size();
      for (const json& s : states) open = open || s["state"] == "queued";
      if (!open) return states;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The failure is recorded but the last states are still returned, so the caller's own checks
    // then show which message hung.
    ADD_FAILURE() << "still queued: " << states.dump();
    return states;
  }

  std::string pdfOf(uint64_t id) {
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. The bytes
    // serve as the reference for the attachments the SMTP double received.
    const ApiResult pdf = api_.Get("/api/v1/invoice/" + std::to_string(id) + "/pdf");
    EXPECT_EQ(pdf.status, 200);
    return pdf.text;
  }

  // Members are destroyed in reverse order: the client, the server, the browser, then this double.
  // The server therefore never outlives the mail host it sends to or the browser it prints with.
  SmtpDouble smtp_;
  PrintingGuard printing_;
  TestServer server_;
  // Has to stay below server_, whose port it reads while being built.
  Api api_{server_.Port()};
};

// Binary mode keeps the bytes as stored, which the comparison with the served PDF needs. A file
// that cannot be opened gives an empty string.
std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The received message whose envelope goes to `address`.
json messageTo(const std::vector<json>& got, const std::string& address) {
  // The envelope must name this address and no other, so a message sent to two buyers at once
  // would not be found.
  for (const json& m : got) {
    if (m["rcpt_tos"] == json::array({address})) return m;
  }
  ADD_FAILURE() << "no message to " << address;
  return json::object();
}

TEST_F(MailSelected, EachSelectedInvoiceGoesToItsOwnBuyerAndTheOthersAreNamedWithTheirReason) {
  // One invoice for each outcome: three that can go, one without an address, and one for a firm
  // with a tax number, which needs its KSeF number first.
  const uint64_t anna = invoice("FV/1/2026", "Anna Nowak", "anna@nowak.pl");
  const uint64_t noAddress = invoice("FV/2/2026", "Jan Bez Adresu", "");
  const uint64_t jan = invoice("FV/3/2026", "Jan Kowalski", "jan@kowalski.pl");
  const uint64_t firm = invoice("FV/4/2026", "Firma Sp. z o.o.", "biuro@firma.pl", "5260250274");
  const uint64_t ewa = invoice("FV/5/2026", "Ewa Wiśniewska", "ewa@wisniewska.pl");

  // Without a mail account nothing can go, and each invoice says so.
  const ApiResult early = api_.Post("/api/v1/invoices/email", {{"ids", {anna, jan}}});
  // The request succeeds even when every invoice in it is refused; the outcome of each stands in
  // the queued and refused lists.
  ASSERT_EQ(early.status, 200) << early.text;
  EXPECT_EQ(early.json["data"]["queued"], json::array());
  ASSERT_EQ(early.json["data"]["refused"].size(), 2u);
  EXPECT_EQ(early.json["data"]["refused"][1]["reason"], "no_account");
  EXPECT_EQ(early.json["data"]["refused"][1]["message"], "Najpierw ustaw konto poczty w ustawieniach");

  configureAccount();
  // The second message the server takes is refused for good.
  smtp_.Plan(json::parse(R"(["accept", [550, "5.1.1 Mailbox unavailable"], "accept"])"));
  // Seven ids give three messages and three refusals: 99999 belongs to no invoice, and the second
  // mention of anna adds nothing to either list.
  const ApiResult sent =
      api_.Post("/api/v1/invoices/email", {{"ids", {anna, noAddress, jan, firm, 99999, ewa, anna}}});
  ASSERT_EQ(sent.status, 200) << sent.text;
  const json& queued = sent.json["data"]["queued"];
  ASSERT_EQ(queued.size(), 3u) << sent.text;
  // Queued entries keep the order of the selection, which is what makes the planned 550 fall on
  // the second one, jan.
  EXPECT_EQ(queued[0]["number"], "FV/1/2026");
  EXPECT_EQ(queued[0]["to"], "anna@nowak.pl");
  EXPECT_EQ(queued[1]["to"], "jan@kowalski.pl");
  EXPECT_EQ(queued[2]["to"], "ewa@wisniewska.pl");
  const struct {
    uint64_t id;
    const char* reason;
    const char* message;
  } refusals[] = {
      {noAddress, "no_address", "Nabywca nie ma adresu e-mail"},
      {firm, "ksef_first",
       "Faktura musi najpierw otrzymać numer KSeF: wyślij ją do KSeF albo wystaw offline"},
      {99999, "not_found", "Nie ma takiej faktury"},
  };
  const json& refused = sent.json["data"]["refused"];
  ASSERT_EQ(refused.size(), std::size(refusals)) << sent.text;
  // Compared by position, so this also checks that refusals follow the order of the selection.
  for (std::size_t i = 0; i < std::size(refusals); ++i) {
    EXPECT_EQ(refused[i]["id"], refusals[i].id);
    EXPECT_EQ(refused[i]["reason"], refusals[i].reason);
    EXPECT_EQ(refused[i]["message"], refusals[i].message);
  }

  // The states are read by position below, so they must come back in the order the mail ids were
  // asked for.
  const json states = settled({queued[0]["mail_id"], queued[1]["mail_id"], queued[2]["mail_id"]});
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0]["state"], "sent");
  EXPECT_EQ(states[1]["state"], "failed");
  // The stored error is the server's reply code and its text joined by a space.
  EXPECT_EQ(states[1]["error"], "550 5.1.1 Mailbox unavailable");
  EXPECT_EQ(states[1]["invoice_id"], jan);
  EXPECT_EQ(states[2]["state"], "sent");

  // Only accepted messages are counted here, so the refused one to jan must not be waited for.
  const auto got = smtp_.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  // In the file name slashes become hyphens, the space an underscore, and Polish letters their
  // plain forms: FV/5/2026 for Ewa Wiśniewska gives FV-5-2026-Ewa_Wisniewska.pdf.
  for (const auto& [id, address, number, file] :
       {std::tuple{anna, "anna@nowak.pl", "FV/1/2026", "FV-1-2026-Anna_Nowak.pdf"},
        std::tuple{ewa, "ewa@wisniewska.pl", "FV/5/2026", "FV-5-2026-Ewa_Wisniewska.pdf"}}) {
    const json m = messageTo(got, address);
    EXPECT_EQ(m["defects"], json::array()) << address;
    EXPECT_EQ(m["headers"]["Subject"], std::string("Faktura ") + number + " od Zakład Żółw");
    // The thousands are parted by a no-break space. The escape takes exactly four hex digits, so
    // the 345 after it stays text.
    EXPECT_NE(
        m["text"].get<std::string>().find(std::string("fakturę ") + number + " na kwotę 12\u00a0345,49"),
        std::string::npos)
        << m["text"];
    // More attachments may follow, but the PDF has to be the first.
    ASSERT_GE(m["attachments"].size(), 1u) << address;
    EXPECT_EQ(m["attachments"][0]["filename"], file);
    // Byte equality requires the attached PDF and the one served on request to be identical, not
    // just alike.
    EXPECT_EQ(readFile(m["attachments"][0]["path"].get<std::string>()), pdfOf(id)) << address;
  }
  // A message that failed stays in the invoice's log, while an invoice refused before queueing
  // gets no entry at all.
  const json log = api_.Get("/api/v1/invoice/" + std::to_string(jan)).json["data"]["emails"];
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["kind"], "invoice");
  EXPECT_EQ(log[0]["state"], "failed");
  EXPECT_EQ(api_.Get("/api/v1/invoice/" + std::to_string(noAddress)).json["data"]["emails"], json::array());
}

TEST_F(MailSelected, AReminderGoesWhereTheInvoiceWentWithWhatIsStillOwed) {
  configureAccount();
  // Issued on 16.11.2026 and due on 30.11.2026, so it is 31 days late on the fixed day.
  const uint64_t late = invoice("FV/7/2026", "Anna Nowak", "anna@nowak.pl");
  // Due on 11.01.2027, after the fixed day, so it is unpaid but not overdue.
  const uint64_t current = invoice("FV/8/2026", "Jan Kowalski", "jan@kowalski.pl", "", "2026-12-28");
  const std::string reminder = "/api/v1/invoice/" + std::to_string(late) + "/reminder";

  // Not yet due: the reminder is refused with the sentence the page shows.
  const ApiResult early =
      api_.Post("/api/v1/invoice/" + std::to_string(current) + "/reminder", json::object());
  EXPECT_EQ(early.status, 409) << early.text;
  EXPECT_EQ(early.json["not_overdue"], true);
  EXPECT_EQ(early.json["message"],
            "Faktura nie jest po terminie zapłaty: przypomnienie wysyła się dla faktury nieopłaconej po "
            "terminie");

  // The invoice went to the buyer's accountant; 2 345,49 zł of it has been paid since.
  ASSERT_EQ(api_.Post("/api/v1/invoice/" + std::to_string(late) + "/email",
                      {{"to", "ksiegowosc@nowak.pl"}, {"attach", {"pdf"}}})
                .status,
            202);
  // Leaves 12 345,49 − 2 345,49 = 10 000,00 zł owed, the amount both reminders must name.
  ASSERT_EQ(api_.Put("/api/v1/invoice/" + std::to_string(late) + "/payment",
                     {{"paid_amount", "2345.49"}, {"paid_date", "2026-12-10"}})
                .status,
            200);
  // A malformed address is refused before anything is queued; otherwise the counts of three
  // messages and three log entries below would not hold.
  EXPECT_EQ(api_.Post(reminder, {{"to", "nie-adres"}}).json["errors"][0]["field"], "Email.To");
  // With no address in the body the reminder goes where the invoice was e-mailed, not to the
  // buyer's own c_email.
  const ApiResult queued = api_.Post(reminder, json::object());
  ASSERT_EQ(queued.status, 202) << queued.text;

  // Both doors refuse the one not due and queue the overdue one the same way.
  ASSERT_EQ(
      api_.Post("/api/v1/settings/1", {{"reminder_subject_pl", "Ponaglenie {number}: {owed} — żółw"}}).status,
      200);
  // The subject template was changed just before this, so only this second reminder may carry the
  // new wording.
  const ApiResult fromList =
      api_.Post("/api/v1/invoices/email", {{"ids", {current, late}}, {"kind", "reminder"}});
  ASSERT_EQ(fromList.status, 200) << fromList.text;
  ASSERT_EQ(fromList.json["data"]["refused"].size(), 1u);
  EXPECT_EQ(fromList.json["data"]["refused"][0]["reason"], "not_overdue");
  ASSERT_EQ(fromList.json["data"]["queued"].size(), 1u);
  EXPECT_EQ(fromList.json["data"]["queued"][0]["to"], "ksiegowosc@nowak.pl");

  // The invoice itself, the reminder from its own page and the one from the list, read below in
  // the order they were queued.
  const auto got = smtp_.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  const json& m = got[1];
  EXPECT_EQ(m["rcpt_tos"], json::array({"ksiegowosc@nowak.pl"}));
  EXPECT_EQ(m["defects"], json::array());
  EXPECT_EQ(m["headers"]["Subject"], "Przypomnienie o płatności: faktura FV/7/2026 od Zakład Żółw");
  const std::string text = m["text"];
  for (const char* part :
       {"faktury FV/7/2026 z dnia 16.11.2026 na kwotę 12\u00a0345,49\u00a0zł minął 30.11.2026",
        "(dni po terminie: 31)", "Pozostało do zapłaty: 10\u00a0000,00\u00a0zł",
        "Numer rachunku: 61 1090 1014 0000 0712 1981 2874"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // This invoice has no KSeF number, so the whole line must be left out, label included.
  EXPECT_EQ(text.find("Numer KSeF"), std::string::npos) << text;
  ASSERT_EQ(m["attachments"].size(), 1u);
  EXPECT_EQ(readFile(m["attachments"][0]["path"].get<std::string>()), pdfOf(late));
  // Both placeholders are filled in, and the dash and Polish letters of the template survive the
  // mail header.
  EXPECT_EQ(got[2]["headers"]["Subject"], "Ponaglenie FV/7/2026: 10\u00a0000,00\u00a0zł — żółw");

  // The log runs from oldest to newest and holds both kinds of message.
  const json log = api_.Get("/api/v1/invoice/" + std::to_string(late)).json["data"]["emails"];
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["kind"], "invoice");
  EXPECT_EQ(log[1]["kind"], "reminder");
  EXPECT_EQ(log[1]["to"], "ksiegowosc@nowak.pl");
  EXPECT_EQ(log[2]["kind"], "reminder");
}

TEST_F(MailSelected, RefusesASelectionThatIsNotAListOfInvoices) {
  json hundredAndOne = json::array();
  // Every id here is a positive number, so the length of the list is the only thing that can be
  // refused.
  for (int i = 1; i <= 101; ++i) hundredAndOne.push_back(i);
  // Each body is wrong in one respect. A missing list breaks the rule "ids", while a present but
  // empty one breaks "required".
  const struct {
    json body;
    const char* field;
    const char* validation;
  } cases[] = {
      {json::object(), "Email.Ids", "ids"},
      {{{"ids", "1,2"}}, "Email.Ids", "ids"},
      {{{"ids", json::array()}}, "Email.Ids", "required"},
      {{{"ids", {1, 0}}}, "Email.Ids", "ids"},
      {{{"ids", {1, -2}}}, "Email.Ids", "ids"},
      {{{"ids", {1.5}}}, "Email.Ids", "ids"},
      {{{"ids", {"x"}}}, "Email.Ids", "ids"},
      {{{"ids", {nullptr}}}, "Email.Ids", "ids"},
      {{{"ids", hundredAndOne}}, "Email.Ids", "max"},
      {{{"ids", {1}}, {"kind", "spam"}}, "Email.Kind", "oneof"},
      {{{"ids", {1}}, {"kind", 3}}, "Email.Kind", "oneof"},
  };
  for (const auto& c : cases) {
    const ApiResult r = api_.Post("/api/v1/invoices/email", c.body);
    // The body is cut to 60 characters so that the list of 101 ids does not flood the output.
    EXPECT_EQ(r.status, 400) << c.body.dump().substr(0, 60) << " " << r.text;
    // Exactly one error is expected, so a bad kind must not also raise a complaint about the ids.
    ASSERT_EQ(r.json["errors"].size(), 1u) << r.text;
    EXPECT_EQ(r.json["errors"][0]["field"], c.field) << c.body.dump().substr(0, 60);
    EXPECT_EQ(r.json["errors"][0]["validation"], c.validation) << c.body.dump().substr(0, 60);
  }
  // Sent raw because text cut off in the middle of an array cannot be built as a json value.
  EXPECT_EQ(api_.PostRaw("/api/v1/invoices/email", "application/json", "{\"ids\": [").status, 400);
  // One bad part refuses the whole query: in "1,x" and "1,,2" the valid ids are not answered on
  // their own.
  for (const char* query : {"", "?ids=", "?ids=1,x", "?ids=0", "?ids=1,,2", "?ids=-1"}) {
    const ApiResult r = api_.Get(std::string("/api/v1/mail/states") + query);
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_EQ(r.json["errors"][0]["field"], "Mail.Ids") << query;
  }
  // Unknown ids are left out without an error, which is why settled() compares the number of
  // states with the number of ids.
  EXPECT_EQ(api_.Get("/api/v1/mail/states?ids=5,6").json["data"], json::array());
  // A single unknown invoice is a 404 here, whereas the list request answers 200 and names it as
  // not_found.
  EXPECT_EQ(api_.Post("/api/v1/invoice/99999/reminder", json::object()).status, 404);
}

}  // namespace
}  // namespace quorvex::testing
