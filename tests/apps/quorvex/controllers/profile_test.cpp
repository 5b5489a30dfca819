// The seller's profile and what follows from it, through real HTTP against a real database file:
// the profile's checks, automatic numbering (also under concurrent saves), payments and their states,
// issued invoices that refuse changes, and the buyer look-up in the VAT white list (a local double).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "apps/quorvex/models/payments.h"
#include "support/api_client.h"
#include "support/page_server.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Drives the seller's settings, invoices, payments and buyer look-up over HTTP. Each test has its
// own server, because server_ is a plain member of a fixture that is built anew for every test, so
// numbering starts from 1 and settings from their defaults. Tests that depend on the current day
// fix it with FixToday before the request. That date is held outside the fixture, so TearDown must
// clear it or later tests would run on the wrong day.
class ProfileEndpoints : public ::testing::Test {
 protected:
  void TearDown() override { models::SetToday(std::nullopt); }
  static void FixToday(std::string_view date) { models::SetToday(models::CustomDate::Parse(date)); }
  Api api() const { return Api(server_.Port()); }

  // A stored invoice of one line of the given net amount at 23% VAT.
  json invoice(const std::string& number, const std::string& date, const std::string& net = "100") const {
    // The sample's own lines are replaced so that the total is known: 100 net at 23% gives 123
    // gross, the figure the payment tests count with. An empty number leaves the choice of number
    // to the server.
    json body = SampleInvoice(number, date);
    body["items"] = json::array({SampleLine("Usługa", "1", net, "23")});
    return api().Create("invoice", body);
  }
  // Asking does not reserve a number; the same question gives the same answer until an invoice
  // takes it. The status check is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value.
  std::string nextNumber(const std::string& date) const {
    ApiResult res = api().Get("/api/v1/invoice/next-number?date=" + date);
    EXPECT_EQ(res.status, 200) << res.text;
    return res.json.value("invoice_number", "");
  }

  TestServer server_;
};

// Joins the field and the broken rule of the first error, such as "Settings.Nip nip"; further
// errors are not looked at. A reply of another shape comes back as raw text, so a failed
// comparison shows what the server really said.
std::string ErrorOf(const ApiResult& res) {
  if (!res.json.is_object() || !res.json.contains("errors") || res.json["errors"].empty()) return res.text;
  const json& e = res.json["errors"][0];
  return e["field"].get<std::string>() + " " + e["validation"].get<std::string>();
}

TEST_F(ProfileEndpoints, SettingsKeepTheSellersProfileAndRefuseWrongCheckDigits) {
  const Api a = api();
  // Record 1 can be read before anything has been saved and already holds defaults. Its values are
  // strings, the flag and the numbers included.
  json stored = a.Get("/api/v1/settings/1").json["data"];
  EXPECT_EQ(stored["country"], "PL");
  EXPECT_EQ(stored["numbering"], "{n}/{YYYY}");
  EXPECT_NE(stored["exemption_basis"].get<std::string>().find("art. 113 ust. 1"), std::string::npos);
  EXPECT_EQ(stored["cash_accounting"], "false");
  EXPECT_EQ(stored["default_payment_type"], "2");
  EXPECT_EQ(stored["default_payment_days"], "14");

  // The tax number and the account are sent with a prefix, dashes or spaces and are stored as bare
  // digits, so they are checked apart from the fields that must come back exactly as sent.
  const json profile = {{"name", "Kowalski Sp. z o.o."}, {"nip", "PL 526-025-02-74"},
                        {"bank", "Bank Polski"},         {"account", "61 1090 1014 0000 0712 1981 2874"},
                        {"invoice_town", "Kraków"},      {"numbering", "FV/{YYYY}/{MM}/{n}"},
                        {"cash_accounting", "true"},     {"default_payment_type", "1"},
                        {"default_payment_days", "30"},  {"exemption_basis", "art. 43 ust. 1 pkt 37"}};
  ApiResult saved = a.Post("/api/v1/settings/1", profile);
  ASSERT_EQ(saved.status, 200) << saved.text;
  stored = a.Get("/api/v1/settings/1").json["data"];
  EXPECT_EQ(stored["nip"], "5260250274");  // stored as ten digits
  EXPECT_EQ(stored["account"], "61109010140000071219812874");
  for (const char* key : {"name", "bank", "invoice_town", "numbering", "cash_accounting",
                          "default_payment_type", "default_payment_days", "exemption_basis"}) {
    EXPECT_EQ(stored[key], profile[key]) << key;
  }

  // The last digit of the tax number is a check digit: the weighted sum of the first nine digits
  // of 526025027 is 169, and 169 mod 11 is 4, so an ending of 5 is refused. The second account is
  // one digit short of 26. A pattern without {n} would give every invoice of a year the same
  // number, and {DD} is not an accepted placeholder.
  const std::pair<json, std::string> refused[] = {
      {{{"nip", "5260250275"}}, "Settings.Nip nip"},
      {{{"nip", "12345"}}, "Settings.Nip nip"},
      {{{"account", "61 1090 1014 0000 0712 1981 2875"}}, "Settings.Account bank_account"},
      {{{"account", "PL6110901014000007121981287"}}, "Settings.Account bank_account"},
      {{{"numbering", "FV/{YYYY}"}}, "Settings.Numbering numbering"},
      {{{"numbering", "{n}/{DD}"}}, "Settings.Numbering numbering"},
      {{{"default_payment_type", "7"}}, "Settings.DefaultPaymentType payment_type"},
      {{{"default_payment_days", "400"}}, "Settings.DefaultPaymentDays payment_days"},
  };
  for (const auto& [body, error] : refused) {
    ApiResult res = a.Post("/api/v1/settings/1", body);
    EXPECT_EQ(res.status, 400) << body.dump();
    EXPECT_EQ(ErrorOf(res), error) << body.dump();
  }
  // The whole record is compared, so a refused save that changed even one field would show here.
  EXPECT_EQ(a.Get("/api/v1/settings/1").json["data"], stored);  // nothing of the refused saves kept
}

TEST_F(ProfileEndpoints, NextNumberFollowsThePatternAndRestartsEachPeriod) {
  const Api a = api();
  EXPECT_EQ(nextNumber("2026-03-05"), "1/2026");
  invoice("1/2026", "2026-01-10");
  invoice("2/2026", "2026-02-10");
  invoice("5/2026", "2026-12-31");  // a gap is not filled
  invoice("9/2025", "2025-06-01");
  invoice("Korekta 12", "2026-03-01");  // typed by hand in another form
  // The next number is the highest of the period plus one: 1, 2 and 5 give 6. "Korekta 12" does
  // not fit the pattern, so its 12 is ignored, and 9/2025 counts only for 2025.
  EXPECT_EQ(nextNumber("2026-03-05"), "6/2026");
  EXPECT_EQ(nextNumber("2025-12-31"), "10/2025");
  EXPECT_EQ(nextNumber("2027-01-01"), "1/2027");  // year roll-over
  // This takes 6/2026 and is then deleted. The answer must still move on to 7, so removed invoices
  // have to stay in the count.
  const json removed = invoice("6/2026", "2026-04-01");
  ASSERT_EQ(a.Delete("/api/v1/invoice/" + removed["ID"].dump()).status, 200);
  EXPECT_EQ(nextNumber("2026-03-05"), "7/2026");  // a removed draft's number is not given again

  // With the month in the pattern the count restarts monthly. March holds 1 and 2 and gives 3,
  // April holds 1 and gives 2, and March 2027 starts at 1 because the year is part of the period
  // as well. The earlier numbers in the old form no longer count.
  ASSERT_EQ(a.Post("/api/v1/settings/1", {{"numbering", "FV/{YYYY}/{MM}/{n}"}}).status, 200);
  invoice("FV/2026/03/1", "2026-03-02");
  invoice("FV/2026/03/2", "2026-03-31");
  invoice("FV/2026/04/1", "2026-04-01");
  EXPECT_EQ(nextNumber("2026-03-20"), "FV/2026/03/3");
  EXPECT_EQ(nextNumber("2026-04-30"), "FV/2026/04/2");
  EXPECT_EQ(nextNumber("2026-05-01"), "FV/2026/05/1");  // month roll-over
  EXPECT_EQ(nextNumber("2027-03-01"), "FV/2027/03/1");

  FixToday("2026-04-15");
  // Without a date in the query the server numbers for today, here the fixed 15 April.
  EXPECT_EQ(a.Get("/api/v1/invoice/next-number").json["invoice_number"], "FV/2026/04/2");
  // The first is well formed but no such day exists, and the last lacks the leading zeros.
  for (const char* bad : {"2026-02-30", "yesterday", "2026-4-1"}) {
    ApiResult res = a.Get(std::string("/api/v1/invoice/next-number?date=") + bad);
    EXPECT_EQ(res.status, 400) << bad;
    EXPECT_EQ(ErrorOf(res), "NextNumber.Date date") << bad;
  }
  // A new invoice saved without a number gets the next one; one with a number keeps it.
  EXPECT_EQ(invoice("", "2026-04-20")["invoice_number"], "FV/2026/04/2");
  EXPECT_EQ(invoice("Własny/1", "2026-04-20")["invoice_number"], "Własny/1");
}

// Choosing the number and storing the invoice must act as one step on the server; otherwise two
// saves could read the same highest number and both take the next one.
TEST_F(ProfileEndpoints, ConcurrentSavesWithoutANumberGetDistinctNumbers) {
  constexpr int kSaves = 20;
  std::vector<std::string> numbers(kSaves);
  std::vector<int> statuses(kSaves);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSaves; ++i) {
    // Each thread writes only to its own slot i, and both vectors have their full size beforehand,
    // so the threads need no lock. The index is captured by value because the loop goes on
    // changing it. The results are checked only after the joins.
    threads.emplace_back([&, i] {
      json body = SampleInvoice("", "2026-05-05");
      ApiResult res = api().Post("/api/v1/invoice", body);
      statuses[i] = res.status;
      if (res.json.is_object()) numbers[i] = res.json["data"].value("invoice_number", "");
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct;
  for (int i = 0; i < kSaves; ++i) {
    EXPECT_EQ(statuses[i], 200) << i;
    distinct.insert(numbers[i]);
  }
  // Comparing with exactly 1/2026 to 20/2026 rules out gaps as well as repeats. A save that
  // returned no number would put an empty string in the set and fail too.
  std::set<std::string> expected;
  for (int i = 1; i <= kSaves; ++i) expected.insert(std::to_string(i) + "/2026");
  EXPECT_EQ(distinct, expected);
}

TEST_F(ProfileEndpoints, PaymentStatesFollowThePaymentsAndTheDueDate) {
  const Api a = api();
  // Gross 123 each; sale on 1 March with 14 days to pay: due on 15 March.
  const json unpaid = invoice("U/1", "2026-03-01");
  const json partly = invoice("P/1", "2026-03-01");
  const json paid = invoice("Z/1", "2026-03-01");
  json cashBody = SampleInvoice("G/1", "2026-03-01");
  cashBody["items"] = json::array({SampleLine("Usługa", "1", "100", "23")});
  // No payment is ever recorded for this invoice; the payment type alone makes it count as paid.
  cashBody["payment_type"] = "3";  // paid on issue
  const json paidOnIssue = a.Create("invoice", cashBody);
  json plainBody = SampleInvoice("B/1", "2026-03-10");  // no sale date: due from the issue date
  plainBody["items"] = json::array({SampleLine("Usługa", "1", "100", "23")});
  plainBody.erase("sell_date");
  plainBody["due_payment_days"] = "7";
  const json noSaleDate = a.Create("invoice", plainBody);
  auto pay = [&](const json& inv, const json& body) {
    return a.Put("/api/v1/invoice/" + inv["ID"].dump() + "/payment", body);
  };
  ApiResult first = pay(partly, {{"paid_amount", "23.00"}, {"paid_date", "2026-03-05"}});
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(first.json["data"]["paid_amount"], "23");
  ASSERT_EQ(pay(paid, {{"paid_amount", "100"}, {"paid_date", "2026-03-05"}}).status, 200);
  // A decimal comma is accepted like a point. The amount is added to the 100 already paid, which
  // gives 123, and the stored date becomes that of this second payment.
  ApiResult last = pay(paid, {{"paid_amount", "23,00"}, {"paid_date", "2026-03-06"}});
  ASSERT_EQ(last.status, 200) << last.text;  // payments add up to the total
  EXPECT_EQ(last.json["data"]["paid_amount"], "123");
  EXPECT_EQ(last.json["data"]["paid_date"], "2026-03-06");

  struct Case {
    std::string today;
    const json* invoice;
    std::string state, due;
    int daysOverdue;
  };
  // An invoice is still on time on its due day and overdue from the next: due on 15 March, it is 1
  // day late on the 16th and 30 days late on 14 April. Being late outranks being partly paid, and
  // being paid outranks being late. B/1 is due on 17 March, 7 days after its issue on the 10th.
  const Case cases[] = {
      {"2026-03-15", &unpaid, "unpaid", "2026-03-15", 0},
      {"2026-03-16", &unpaid, "overdue", "2026-03-15", 1},
      {"2026-04-14", &unpaid, "overdue", "2026-03-15", 30},
      {"2026-03-15", &partly, "partly_paid", "2026-03-15", 0},
      {"2026-03-20", &partly, "overdue", "2026-03-15", 5},
      {"2026-03-20", &paid, "paid", "2026-03-15", 0},
      {"2026-12-31", &paidOnIssue, "paid", "2026-03-15", 0},
      {"2026-03-17", &noSaleDate, "unpaid", "2026-03-17", 0},
      {"2026-03-18", &noSaleDate, "overdue", "2026-03-17", 1},
  };
  // Only the date changes between the cases and nothing is saved, so state, due date and days
  // overdue must be worked out at each reading.
  for (const Case& c : cases) {
    FixToday(c.today);
    const json got = a.Get("/api/v1/invoice/" + (*c.invoice)["ID"].dump()).json["data"];
    const std::string what = c.today + " " + (*c.invoice)["invoice_number"].get<std::string>();
    EXPECT_EQ(got["payment_state"], c.state) << what;
    EXPECT_EQ(got["due_date"], c.due) << what;
    EXPECT_EQ(got["days_overdue"], c.daysOverdue) << what;
  }

  // The list's filters on 12 March, before anything is due: "unpaid" holds the partly paid too.
  FixToday("2026-03-12");
  struct Filter {
    std::string query;
    std::set<std::string> numbers;
    std::string owed;
  };
  // The sum owed is what remains after payments: 123 for U/1, 123 - 23 = 100 for P/1 and 123 for
  // B/1, together 346. Paid invoices add nothing, so the unfiltered list shows the same sum.
  const Filter filters[] = {
      {"", {"U/1", "P/1", "Z/1", "G/1", "B/1"}, "346"},
      {"?status=paid", {"Z/1", "G/1"}, "0"},
      {"?status=unpaid", {"U/1", "P/1", "B/1"}, "346"},
      {"?status=overdue", {}, "0"},
  };
  for (const Filter& f : filters) {
    ApiResult res = a.Get("/api/v1/invoice" + f.query);
    ASSERT_EQ(res.status, 200) << f.query;
    std::set<std::string> numbers;
    for (const json& i : res.json["data"]) numbers.insert(i["invoice_number"].get<std::string>());
    EXPECT_EQ(numbers, f.numbers) << f.query;
    EXPECT_EQ(res.json["owed"], f.owed) << f.query;
  }
  // One day after 15 March only U/1 and P/1 are late, with 123 + 100 = 223 owed. Z/1 and G/1 are
  // paid, and B/1 has until the 17th.
  FixToday("2026-03-16");
  ApiResult overdue = a.Get("/api/v1/invoice?status=overdue&year=2026");
  std::set<std::string> numbers;
  for (const json& i : overdue.json["data"]) numbers.insert(i["invoice_number"].get<std::string>());
  EXPECT_EQ(numbers, (std::set<std::string>{"U/1", "P/1"}));
  EXPECT_EQ(overdue.json["owed"], "223");
  // An unknown status is refused rather than ignored, which would return the full list as if it
  // had been filtered.
  EXPECT_EQ(a.Get("/api/v1/invoice?status=late").status, 400);
}

// From the sale, 28 days would end on 29 January, before the invoice was even issued. Counted from
// 15 February they end on 15 March, as February 2026 has 28 days.
TEST_F(ProfileEndpoints, DueDateCountsFromTheIssueDateWhenTheSaleWasEarlier) {
  const Api a = api();
  json body = SampleInvoice("S/1", "2026-02-15");
  body["sell_date"] = "2026-01-01";
  body["due_payment_days"] = "28";
  const json invoice = a.Create("invoice", body);
  const std::string address = "/api/v1/invoice/" + invoice["ID"].dump();
  for (const auto& [today, state] : {std::pair{"2026-03-15", "unpaid"}, std::pair{"2026-03-16", "overdue"}}) {
    FixToday(today);
    const json got = a.Get(address).json["data"];
    EXPECT_EQ(got["due_date"], "2026-03-15") << today;
    EXPECT_EQ(got["payment_state"], state) << today;
  }
  // The KSeF document says the same day.
  EXPECT_NE(a.Get(address + "/ksef").text.find("<Termin>2026-03-15</Termin>"), std::string::npos);
}

TEST_F(ProfileEndpoints, PaymentsAboveTheTotalOrNotAmountsAreRefused) {
  const Api a = api();
  const json inv = invoice("R/1", "2026-03-01");  // gross 123
  const std::string target = "/api/v1/invoice/" + inv["ID"].dump() + "/payment";
  ASSERT_EQ(a.Put(target, {{"paid_amount", "100"}, {"paid_date", "2026-03-02"}}).status, 200);
  // After the first payment 23 is left, so 23.01 is one hundredth too much. Zero is a valid amount
  // and fails the greater-than rule, while a minus sign, an exponent or a third decimal already
  // fails the number format. The last date is a JSON number instead of a string and is refused as
  // a date.
  const std::pair<json, std::string> refused[] = {
      {{{"paid_amount", "23.01"}}, "Payment.PaidAmount max_total"},
      {{{"paid_amount", "0"}}, "Payment.PaidAmount gt"},
      {{{"paid_amount", "-5"}}, "Payment.PaidAmount numeric"},
      {{{"paid_amount", "1e3"}}, "Payment.PaidAmount numeric"},
      {{{"paid_amount", "1.234"}}, "Payment.PaidAmount numeric"},
      {{{"paid_amount", "abc"}}, "Payment.PaidAmount numeric"},
      {{{"paid_date", "2026-03-02"}}, "Payment.PaidAmount required"},
      {{{"paid_amount", "1"}, {"paid_date", "2026-02-30"}}, "Payment.PaidDate date"},
      {{{"paid_amount", "1"}, {"paid_date", 20260302}}, "Payment.PaidDate date"},
  };
  for (const auto& [body, error] : refused) {
    ApiResult res = a.Put(target, body);
    EXPECT_EQ(res.status, 400) << body.dump();
    EXPECT_EQ(ErrorOf(res), error) << body.dump();
  }
  ApiResult over = a.Put(target, {{"paid_amount", "23.01"}});
  EXPECT_EQ(over.json["errors"][0]["value"], "23");  // what is still owed
  // None of the refused payments may have been added to the 100.
  EXPECT_EQ(a.Get("/api/v1/invoice/" + inv["ID"].dump()).json["data"]["paid_amount"], "100");
  // An unknown ID and one that is not a number get the same answer.
  EXPECT_EQ(a.Put("/api/v1/invoice/999/payment", {{"paid_amount", "1"}}).status, 404);
  EXPECT_EQ(a.Put("/api/v1/invoice/abc/payment", {{"paid_amount", "1"}}).status, 404);
}

TEST_F(ProfileEndpoints, IssuedInvoicesRefuseChangesAndRemovalDraftsDoNot) {
  const Api a = api();
  const json issued = invoice("W/1", "2026-03-01");
  const json draft = invoice("W/2", "2026-03-01");
  EXPECT_TRUE(issued["issued_at"].is_null());
  const std::string issuedId = issued["ID"].dump(), draftId = draft["ID"].dump();
  ApiResult marked = a.Post("/api/v1/invoice/" + issuedId + "/issue", json::object());
  ASSERT_EQ(marked.status, 200) << marked.text;
  const json issuedAt = marked.json["data"]["issued_at"];
  ASSERT_TRUE(issuedAt.is_string());
  // Marking an issued invoice again succeeds and keeps the first time of issue.
  EXPECT_EQ(a.Post("/api/v1/invoice/" + issuedId + "/issue", json::object()).json["data"]["issued_at"],
            issuedAt);
  EXPECT_EQ(a.Post("/api/v1/invoice/9999/issue", json::object()).status, 404);
  const std::string before = a.Get("/api/v1/invoice/" + issuedId).text;

  json change = SampleInvoice("W/9", "2026-03-01");
  change["c_name"] = "Someone else";
  const std::string message = "Faktura została wystawiona, nie można jej zmienić ani usunąć";
  struct Attempt {
    std::string what;
    std::function<ApiResult(const std::string&)> call;
  };
  // The invoice can be reached by two routes, its own and the generic one, and both must refuse,
  // or an issued invoice could be changed through the other. The lambdas hold a and change by
  // reference, so both must outlive this array.
  const Attempt attempts[] = {
      {"update", [&](const std::string& id) { return a.Post("/api/v1/invoice/" + id, change); }},
      {"generic update", [&](const std::string& id) { return a.Post("/api/v1/invoice-item/" + id, change); }},
      {"delete", [&](const std::string& id) { return a.Delete("/api/v1/invoice/" + id); }},
      {"generic delete", [&](const std::string& id) { return a.Delete("/api/v1/invoice-item/" + id); }},
  };
  for (const Attempt& attempt : attempts) {
    ApiResult res = attempt.call(issuedId);
    EXPECT_EQ(res.status, 409) << attempt.what << " " << res.text;
    EXPECT_EQ(res.json["error"]["message"], message) << attempt.what;
  }
  EXPECT_EQ(a.Get("/api/v1/invoice/" + issuedId).text, before);  // nothing changed
  // A payment is not a change of the invoice.
  EXPECT_EQ(a.Put("/api/v1/invoice/" + issuedId + "/payment", {{"paid_amount", "1"}}).status, 200);

  // The same body that was refused for the issued invoice is accepted for the draft, so the
  // refusal comes from the issued state and not from the data.
  EXPECT_EQ(a.Post("/api/v1/invoice/" + draftId, change).status, 200);
  EXPECT_EQ(a.Get("/api/v1/invoice/" + draftId).json["data"]["c_name"], "Someone else");
  EXPECT_EQ(a.Delete("/api/v1/invoice/" + draftId).status, 200);

  // The refusal text follows the language in the settings, while the status stays 409.
  ASSERT_EQ(a.Post("/api/v1/settings/1", {{"feature_language", "en"}}).status, 200);
  ApiResult english = a.Delete("/api/v1/invoice/" + issuedId);
  EXPECT_EQ(english.status, 409);
  EXPECT_EQ(english.json["error"]["message"],
            "The invoice has been issued and can no longer be changed or removed");
}

// Points the server's white-list look-ups at the given base address while the object lives. The
// server is already running by then, so it has to read the variable at each look-up. The
// destructor clears the variable instead of restoring an earlier value, so when an inner object
// ends, the outer one's address is gone too; nested uses belong at the end of a test.
class ScopedRegister {
 public:
  explicit ScopedRegister(const std::string& base) { setenv("QUORVEX_WL_URL", base.c_str(), 1); }
  ~ScopedRegister() { unsetenv("QUORVEX_WL_URL"); }
};

TEST_F(ProfileEndpoints, BuyerLookUpAsksTheWhiteListAndSaysClearlyWhenItCannot) {
  const Api a = api();
  const std::string known =
      R"({"result":{"subject":{"name":"ŁĄKA SPÓŁKA Z O.O.","nip":"5260250274",)"
      R"("statusVat":"Czynny","residenceAddress":null,)"
      R"("workingAddress":"UL. ŚWIĘTOKRZYSKA 12, 00-916 WARSZAWA",)"
      R"("accountNumbers":["61109010140000071219812874","27114020040000300201355387"]},)"
      R"("requestId":"x1"}})";
  // A number missing from the register is a normal reply with a null subject, not an error status,
  // and the look-up has to turn it into a 404.
  const std::string unknown = R"({"result":{"subject":null,"requestId":"x2"}})";
  test_support::PageServer double_({{"/api/search/nip/5260250274?date=2026-03-05", known},
                                    {"/api/search/nip/1234563218?date=2026-03-05", unknown}});
  // The base address is given with a slash at its end while the listed pages start with one, so
  // joining them must not double it.
  ScopedRegister wl(double_.Url() + "/");

  // The dashes must be gone before the register is asked, since the double knows only the bare
  // digits. The residence address is null, so the working address is used, split at the comma into
  // street and then postcode and town.
  ApiResult found = a.Get("/api/v1/lookup/nip/526-025-02-74?date=2026-03-05");
  ASSERT_EQ(found.status, 200) << found.text;
  EXPECT_EQ(found.json, (json{{"name", "ŁĄKA SPÓŁKA Z O.O."},
                              {"address_1", "UL. ŚWIĘTOKRZYSKA 12"},
                              {"postcode", "00-916"},
                              {"town", "WARSZAWA"},
                              {"vat_status", "Czynny"},
                              {"accounts", {"61109010140000071219812874", "27114020040000300201355387"}}}));

  ApiResult none = a.Get("/api/v1/lookup/nip/1234563218?date=2026-03-05");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.json["message"], "Nie znaleziono tego NIP na białej liście VAT");
  FixToday("2026-03-06");  // the double knows only 5 March: it answers 404 for any other day
  EXPECT_EQ(a.Get("/api/v1/lookup/nip/5260250274").status, 404);

  // A wrong check digit or date format is reported as an input error naming the field, not as a
  // buyer who was not found.
  EXPECT_EQ(ErrorOf(a.Get("/api/v1/lookup/nip/5260250275")), "Lookup.Nip nip");
  EXPECT_EQ(ErrorOf(a.Get("/api/v1/lookup/nip/5260250274?date=05.03.2026")), "Lookup.Date date");

  // The register cannot be asked at any of these bases, whether for the port, the host or the
  // scheme. The 502 keeps "could not ask" apart from the 404 for "not on the list", so a user does
  // not take an outage for a missing buyer.
  for (const std::string& base : {std::string("http://127.0.0.1:1"), std::string("http://wl-api.example.com"),
                                  std::string("ftp://127.0.0.1")}) {
    ScopedRegister unreachable(base);
    ApiResult res = a.Get("/api/v1/lookup/nip/5260250274?date=2026-03-05");
    EXPECT_EQ(res.status, 502) << base;
    EXPECT_EQ(res.json["message"], "Biała lista VAT jest teraz niedostępna") << base;
  }
}

}  // namespace
}  // namespace quorvex::testing
