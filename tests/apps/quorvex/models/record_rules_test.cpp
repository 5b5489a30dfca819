// The validation report of the program's records through real HTTP against a real database file:
// field order, paths, rule names and parameters; the uniqueness of invoice numbers per year, also
// under two requests racing for one number.
#include <gtest/gtest.h>

#include <latch>
#include <regex>
#include <thread>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// One server and its database serve all tests of this suite, so records stored by one test are
// still there for the next. That is why each test uses its own invoice numbers or years: a reused
// number in the same year would add a duplicate error to the expected report.
class ValidationReport : public ::testing::Test {
 protected:
  // Runs once before the suite's first test; the server lives until TearDownTestSuite deletes it.
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static Api api() { return Api(server_->Port()); }
  static TestServer* server_;
};
TestServer* ValidationReport::server_ = nullptr;

// {"field", "validation", "value"} triples, as the report lists them.
json Report(std::initializer_list<std::array<const char*, 3>> entries) {
  // Starts as an explicit array, so that no entries give [] and not null. The order of the entries
  // is kept, and the comparison depends on it.
  json out = json::array();
  for (const auto& e : entries) out.push_back({{"field", e[0]}, {"validation", e[1]}, {"value", e[2]}});
  return out;
}

// The report names the number's field and leaves the value empty, so it does not reveal which
// invoice holds the number.
const json kDuplicateNumber = Report({{"Invoice.InvoiceNumber", "unique_invoice_number_by_year", ""}});

// Posts the body; an empty expected report means the record must be stored (200).
void ExpectReport(const Api& api, const std::string& target, const json& body, const json& expected,
                  const std::string& what) {
  ApiResult res = api.Post(target, body);
  // A caller passes json::array() for a record that must be accepted. Such a record really is
  // stored and stays in the suite's database.
  if (expected.empty()) {
    EXPECT_EQ(res.status, 200) << what << ": " << res.text;
    return;
  }
  EXPECT_EQ(res.status, 400) << what << ": " << res.text;
  // The whole body is compared, so an extra, missing or reordered error fails too. The parentheses
  // around json{...} keep the macro from splitting its argument at the commas.
  EXPECT_EQ(res.json, (json{{"message", "data validation error"}, {"errors", expected}})) << what;
}

// Missing lines are reported by min with 1, not by required. The seller's NIP is absent from the
// list because it is required only when InvoiceVat is true, and here InvoiceVat itself is missing.
TEST_F(ValidationReport, EmptyInvoiceListsEveryRequiredFieldInDeclarationOrder) {
  ExpectReport(api(), "/api/v1/invoice", json::object(),
               Report({{"Invoice.InvoiceVat", "required", ""},
                       {"Invoice.InvoiceDate", "required", ""},
                       {"Invoice.InvoiceTown", "required", ""},
                       {"Invoice.InvoiceNumber", "required", ""},
                       {"Invoice.CName", "required", ""},
                       {"Invoice.CPostcode", "required", ""},
                       {"Invoice.CTown", "required", ""},
                       {"Invoice.CAddress1", "required", ""},
                       {"Invoice.MeName", "required", ""},
                       {"Invoice.MePostcode", "required", ""},
                       {"Invoice.MeTown", "required", ""},
                       {"Invoice.MeAddress1", "required", ""},
                       {"Invoice.PaymentType", "required", ""},
                       {"Invoice.Items", "min", "1"}}),
               "empty invoice");
}

// Each case changes one valid sample invoice, so the report shows the effect of that change alone;
// the first case changes nothing and proves that the sample passes. Zero is treated differently by
// field: a quantity of "0" counts as not given and fails required, while a price of "0" is a valid
// price.
TEST_F(ValidationReport, InvoiceRules) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    json expected;
  };
  const Case cases[] = {
      {"valid invoice", [](json&) {}, json::array()},
      {"no invoice date and empty buyer name",
       [](json& j) {
         // Leaves one field out and empties another: both must be reported by the same rule,
         // required.
         j.erase("invoice_date");
         j["c_name"] = "";
       },
       Report({{"Invoice.InvoiceDate", "required", ""}, {"Invoice.CName", "required", ""}})},
      {"VAT invoice without seller NIP", [](json& j) { j["me_nip"] = ""; },
       Report({{"Invoice.MeNip", "required_if", "InvoiceVat true"}})},
      {"plain invoice without seller NIP",
       [](json& j) {
         // The flag is sent as text and must be read as false. Were any non-empty string taken as
         // true, the empty NIP below would be reported.
         j["invoice_vat"] = "false";
         j["me_nip"] = "";
       },
       json::array()},
      {"invoice_vat null is absent", [](json& j) { j["invoice_vat"] = nullptr; },
       Report({{"Invoice.InvoiceVat", "required", ""}})},
      {"buyer e-mail without at sign", [](json& j) { j["c_email"] = "buyer.example.com"; },
       Report({{"Invoice.CEmail", "email", ""}})},
      {"buyer e-mail with Polish letters", [](json& j) { j["c_email"] = "józef@przykład.pl"; },
       json::array()},
      {"line quantity 0", [](json& j) { j["items"][0]["quantity"] = "0"; },
       Report({{"Invoice.Items[0].Quantity", "required", ""}})},
      {"line price the string 0", [](json& j) { j["items"][0]["price"] = "0"; }, json::array()},
      {"line price a bare number", [](json& j) { j["items"][0]["price"] = 12.5; }, json::array()},
      {"line without price", [](json& j) { j["items"][0].erase("price"); },
       Report({{"Invoice.Items[0].Price", "required", ""}})},
      {"no lines", [](json& j) { j["items"] = json::array(); }, Report({{"Invoice.Items", "min", "1"}})},
      {"unknown payment type", [](json& j) { j["payment_type"] = "-1"; },
       Report({{"Invoice.PaymentType", "payment_type", ""}})},
      {"failures in field order across the lines",
       [](json& j) {
         j["c_email"] = "nope";
         j["items"].push_back(json{{"quantity", "1"}, {"price", "1"}});
         j["items"].push_back(SampleLine("Nakrętka", "0"));
         j.erase("payment_type");
       },
       // The checks over several fields (a rate for each VAT line) come after the field rules.
       Report({{"Invoice.CEmail", "email", ""},
               {"Invoice.Items[1].ProductName", "required", ""},
               {"Invoice.Items[1].Unit", "required", ""},
               {"Invoice.Items[2].Quantity", "required", ""},
               {"Invoice.PaymentType", "required", ""},
               {"Invoice.Items[1].VatRate", "required", ""}})},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Accepted invoices stay stored, so every case gets a number of its own: RULES/1, RULES/2 and
    // so on. With one shared number, the cases after the first accepted one would also report a
    // duplicate.
    json body = SampleInvoice("RULES/" + std::to_string(++n));
    c.change(body);
    ExpectReport(api(), "/api/v1/invoice", body, c.expected, c.what);
  }
}

TEST_F(ValidationReport, LineAmountRules) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    json expected;
  };
  // Builds the change for one field of the first line. The inner lambda captures by copy because
  // it runs later, in the loop, when the parameters of item no longer exist.
  const auto item = [](const char* key, json value) { return [=](json& j) { j["items"][0][key] = value; }; };
  const Case cases[] = {
      {"quantity 1.5", item("quantity", "1.5"), json::array()},
      {"quantity 0.333", item("quantity", "0.333"), json::array()},
      {"quantity with 4 decimals", item("quantity", "1234.5678"), json::array()},
      {"quantity with 5 decimals", item("quantity", "1.23456"),
       Report({{"Invoice.Items[0].Quantity", "decimals", "4"}})},
      {"negative quantity", item("quantity", "-1"),
       Report({{"Invoice.Items[0].Quantity", "amount_gt", "0"}})},
      {"quantity of a billion", item("quantity", "1000000000"),
       Report({{"Invoice.Items[0].Quantity", "amount_lt", "1000000000"}})},
      {"quantity 9e307", item("quantity", "9e307"), Report({{"Invoice.Items[0].Quantity", "numeric", ""}})},
      {"quantity 1e400", item("quantity", "1e400"), Report({{"Invoice.Items[0].Quantity", "numeric", ""}})},
      {"quantity with a decimal comma", item("quantity", "2,5"),
       Report({{"Invoice.Items[0].Quantity", "numeric", ""}})},
      {"price 0", item("price", "0"), json::array()},
      {"price with 3 decimals", item("price", "12.505"),
       Report({{"Invoice.Items[0].Price", "decimals", "2"}})},
      {"price 12.50", item("price", "12.50"), json::array()},
      {"negative price", item("price", "-0.01"), Report({{"Invoice.Items[0].Price", "amount_gte", "0"}})},
      {"price of 10^12", item("price", "1000000000000"),
       Report({{"Invoice.Items[0].Price", "amount_lt", "1000000000000"}})},
      {"price with a decimal comma", item("price", "12,50"),
       Report({{"Invoice.Items[0].Price", "numeric", ""}})},
      {"price abc", item("price", "abc"), Report({{"Invoice.Items[0].Price", "numeric", ""}})},
      // Only the rates of the VAT act.
      {"rate 100", item("vat_rate", "100"), Report({{"Invoice.Items[0].VatRate", "vat_rate", ""}})},
      {"rate above 100", item("vat_rate", "100.5"), Report({{"Invoice.Items[0].VatRate", "vat_rate", ""}})},
      {"negative rate", item("vat_rate", "-5"), Report({{"Invoice.Items[0].VatRate", "vat_rate", ""}})},
      {"rate with 3 decimals", item("vat_rate", "8.125"),
       Report({{"Invoice.Items[0].VatRate", "vat_rate", ""}})},
      {"rate 99", item("vat_rate", "99"), Report({{"Invoice.Items[0].VatRate", "vat_rate", ""}})},
      {"rate 8.00", item("vat_rate", "8.00"), json::array()},
      {"rate 0", item("vat_rate", "0"), json::array()},
      {"historic rate 7", item("vat_rate", "7"), json::array()},
      {"VAT line without a rate", [](json& j) { j["items"][0].erase("vat_rate"); },
       Report({{"Invoice.Items[0].VatRate", "required", ""}})},
      {"VAT line with rate null", item("vat_rate", nullptr),
       Report({{"Invoice.Items[0].VatRate", "required", ""}})},
      {"zw line without a rate",
       [](json& j) {
         // The zw mark alone lifts the need for a rate: the same line without it is reported as
         // required in the case of a VAT line without a rate.
         j["items"][0].erase("vat_rate");
         j["items"][0]["zw"] = true;
       },
       json::array()},
      {"plain invoice line without a rate",
       [](json& j) {
         // On a plain invoice no line needs a rate, even without the zw mark.
         j["items"][0].erase("vat_rate");
         j["invoice_vat"] = "false";
       },
       json::array()},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A prefix other than that of InvoiceRules, because both tests store their accepted invoices
    // in the same database.
    json body = SampleInvoice("AMOUNTS/" + std::to_string(++n));
    c.change(body);
    ExpectReport(api(), "/api/v1/invoice", body, c.expected, c.what);
  }
}

TEST_F(ValidationReport, CatalogueAmountsAreRefusedWithFieldMessagesNeverStored) {
  const Api a = api();
  // Taken before the bad requests and compared after them, so a product that was reported as
  // invalid but still written would be noticed. The count is relative because other tests may have
  // stored products already.
  const std::size_t before = a.Get("/api/v1/product").json["data"].size();
  struct Case {
    const char* target;
    json body;
    json expected;
  };
  const json bolt = {{"name", "Bolt"}, {"unit", "szt"}, {"price", "1"}};
  // Copies the valid product for each case, so one bad value never carries over into the next.
  const auto with = [&](const char* key, json value) {
    json b = bolt;
    b[key] = value;
    return b;
  };
  // Amounts are tried both as text and as a bare number, and one case goes to the update route,
  // which must give the same report as creating. The customer case shows that a text which is no
  // boolean is reported by type, not read as false.
  const Case cases[] = {
      {"/api/v1/product", with("price", "12,50"), Report({{"Product.Price", "numeric", ""}})},
      {"/api/v1/product", with("price", "abc"), Report({{"Product.Price", "numeric", ""}})},
      {"/api/v1/product", with("price", "1e400"), Report({{"Product.Price", "numeric", ""}})},
      {"/api/v1/product", with("price", 9e307), Report({{"Product.Price", "numeric", ""}})},
      {"/api/v1/product", with("price", "-1"), Report({{"Product.Price", "amount_gte", "0"}})},
      {"/api/v1/product", with("price", "0.001"), Report({{"Product.Price", "decimals", "2"}})},
      {"/api/v1/product", with("vat_rate", "8,5"), Report({{"Product.VatRate", "numeric", ""}})},
      {"/api/v1/product", with("vat_rate", "1e400"), Report({{"Product.VatRate", "numeric", ""}})},
      {"/api/v1/product", with("vat_rate", "9e307"), Report({{"Product.VatRate", "numeric", ""}})},
      {"/api/v1/product/1", with("price", "12,50"), Report({{"Product.Price", "numeric", ""}})},
      {"/api/v1/customer",
       {{"name", "Jan"}, {"natural_person", "abc"}},
       Report({{"Customer.NaturalPerson", "type", ""}})},
  };
  for (const auto& c : cases) ExpectReport(a, c.target, c.body, c.expected, c.target + c.body.dump());

  // Numbers beyond a double, written as bare JSON numbers, are refused too, never answered with 500.
  for (const char* raw : {R"({"name":"Bolt","unit":"szt","price":1e400})",
                          R"({"name":"Bolt","unit":"szt","vat_rate":1e400,"price":"1"})"}) {
    // Sent as raw text because the json type cannot carry 1e400: the number is beyond a double's
    // range. Only the status is checked here, not the report.
    ApiResult res = a.PostRaw("/api/v1/product", "application/json", raw);
    EXPECT_EQ(res.status, 400) << raw << ": " << res.text;
  }
  EXPECT_EQ(a.Get("/api/v1/product").json["data"].size(), before);
  // Must come after the count comparison, since this product is accepted and stored.
  ExpectReport(a, "/api/v1/product", with("price", "12.50"), json::array(), "a price with a point");
}

TEST_F(ValidationReport, InvoiceNumbersAreTrimmedBeforeTheCheckAndTheWrite) {
  const Api a = api();
  // Blanks and a tab surround the number. The answer shows it trimmed, and the second read makes
  // sure the stored invoice has it trimmed too.
  const json first = a.Create("invoice", SampleInvoice("  TRIM/1 \t", "2025-04-01"));
  EXPECT_EQ(first["invoice_number"], "TRIM/1");
  EXPECT_EQ(a.Get("/api/v1/invoice/" + first["ID"].dump()).json["data"]["invoice_number"], "TRIM/1");
  // Differs from the stored number only by a trailing blank and falls in the same year, so it is
  // found to be a duplicate only if trimming comes before the uniqueness check.
  ExpectReport(a, "/api/v1/invoice", SampleInvoice("TRIM/1 ", "2025-05-01"), kDuplicateNumber,
               "trailing blank");
  // Blanks only are no number: the invoice takes the next one of the numbering, as an empty one does.
  const json numbered = a.Create("invoice", SampleInvoice("   ", "2025-05-01"));
  // The sequence depends on which invoices other tests have stored in 2025, so only the form is
  // checked: digits followed by the year of the invoice date.
  const std::string number = numbered["invoice_number"];
  EXPECT_TRUE(std::regex_match(number, std::regex("[0-9]+/2025"))) << number;
}

// An e-mail is optional: an empty one passes, and the rule applies only once some text is given. A
// price of "0" is accepted here as on invoice lines, so the product with an empty unit reports the
// unit alone. Settings have no required field, so an empty object is stored.
TEST_F(ValidationReport, CatalogueAndSettingsRules) {
  struct Case {
    const char* target;
    json body;
    json expected;
  };
  const Case cases[] = {
      {"/api/v1/product",
       {{"name", "ab"}, {"unit", "szt"}, {"price", "1"}},
       Report({{"Product.Name", "min", "3"}})},
      {"/api/v1/product", {{"name", "Żół"}, {"unit", "szt"}, {"price", "1"}}, json::array()},
      {"/api/v1/product", {{"name", "Bolt"}, {"unit", "szt"}}, Report({{"Product.Price", "required", ""}})},
      {"/api/v1/product",
       {{"name", "Bolt"}, {"unit", ""}, {"price", "0"}},
       Report({{"Product.Unit", "required", ""}})},
      {"/api/v1/customer", {{"name", "Jan"}, {"email", ""}}, json::array()},
      {"/api/v1/customer", {{"name", "Jan"}, {"email", "jan"}}, Report({{"Customer.Email", "email", ""}})},
      {"/api/v1/customer", {{"email", "jan@example.com"}}, Report({{"Customer.Name", "required", ""}})},
      {"/api/v1/settings", json::object(), json::array()},
  };
  for (const auto& c : cases) ExpectReport(api(), c.target, c.body, c.expected, c.target + c.body.dump());
}

// Copies the report defined above. Globals of one source file are initialised from top to bottom,
// so this definition has to stay below kDuplicateNumber.
const json kDuplicate = kDuplicateNumber;

// The year is taken from the invoice date, not from the number's text: "FV/1/2025" dated 2024 is
// accepted beside the one dated 2025. Numbers are compared exactly, so a change of case makes
// another number.
TEST_F(ValidationReport, InvoiceNumberIsUniqueAmongLiveInvoicesOfOneYear) {
  const Api a = api();
  const json first = a.Create("invoice", SampleInvoice("FV/1/2025", "2025-01-10"));
  struct Case {
    const char* what;
    json body;
    json expected;
  };
  // The order matters: the fourth case stores the number with the apostrophes, and the fifth
  // expects to collide with it. This shows that the quotes are stored and compared as plain text
  // and do not alter the query.
  const Case cases[] = {
      {"same number, same year", SampleInvoice("FV/1/2025", "2025-12-31"), kDuplicate},
      {"same number, other year", SampleInvoice("FV/1/2025", "2024-12-31"), json::array()},
      {"number differing in case", SampleInvoice("fv/1/2025", "2025-06-01"), json::array()},
      {"number with an apostrophe", SampleInvoice("FV/1/2025' OR '1'='1", "2025-06-01"), json::array()},
      {"the apostrophe number again", SampleInvoice("FV/1/2025' OR '1'='1", "2025-07-01"), kDuplicate},
  };
  for (const auto& c : cases) ExpectReport(a, "/api/v1/invoice", c.body, c.expected, c.what);

  // The generic update through the invoice-item routes and the invoice update both let an invoice keep
  // its own number.
  json same = SampleInvoice("FV/1/2025", "2025-02-02");
  // The uniqueness check has to leave out the invoice being saved, otherwise no invoice could be
  // changed without a new number.
  EXPECT_EQ(a.Post("/api/v1/invoice/" + first["ID"].dump(), same).status, 200);
  // The invoice-item route gets the ID in the body as well as in the path, while the update before
  // it sends a body without one.
  same["ID"] = first["ID"];
  EXPECT_EQ(a.Post("/api/v1/invoice-item/" + first["ID"].dump(), same).status, 200);

  // A removed invoice's number is free again.
  EXPECT_EQ(a.Delete("/api/v1/invoice/" + first["ID"].dump()).status, 200);
  // Same number and same year as the removed invoice: only live invoices may count, or this would
  // be a duplicate.
  ExpectReport(a, "/api/v1/invoice", SampleInvoice("FV/1/2025", "2025-03-03"), json::array(),
               "after removal");
}

TEST_F(ValidationReport, UpdateTakingAnotherInvoicesNumberIsRefused) {
  const Api a = api();
  a.Create("invoice", SampleInvoice("TAKEN/1", "2023-05-05"));
  const json mine = a.Create("invoice", SampleInvoice("TAKEN/2", "2023-05-06"));
  // Both invoices are dated 2023, and so is the update, so it would leave two live invoices of one
  // year with the same number.
  ExpectReport(a, "/api/v1/invoice/" + mine["ID"].dump(), SampleInvoice("TAKEN/1", "2023-09-09"), kDuplicate,
               "update to a taken number");
  // A refused update must leave the stored invoice as it was, with its old number.
  EXPECT_EQ(a.Get("/api/v1/invoice/" + mine["ID"].dump()).json["data"]["invoice_number"], "TAKEN/2");
}

// A check followed by a separate write could let both requests find the number free. Several
// rounds, each with a fresh number, give such an overlap more chances to show.
TEST_F(ValidationReport, TwoRequestsRacingForOneNumberLetExactlyOneThrough) {
  const Api a = api();
  for (int round = 0; round < 6; ++round) {
    const std::string number = "RACE/" + std::to_string(round);
    // Each thread waits here until the other has arrived, so the two requests leave at nearly the
    // same moment. Without the latch the first could finish before the second thread even started.
    std::latch start(2);
    int statuses[2] = {0, 0};
    auto save = [&](int k) {
      start.arrive_and_wait();
      // Each thread writes only its own element, and the results are read after both joins, so no
      // lock is needed. The dates differ by a day, April 1 and 2, but share the year, so the
      // numbers still clash.
      statuses[k] =
          a.Post("/api/v1/invoice", SampleInvoice(number, "2026-04-0" + std::to_string(k + 1))).status;
    };
    std::thread one(save, 0), two(save, 1);
    one.join();
    two.join();
    // Either request may win, so the smaller and the larger status are compared. Two stored
    // invoices would make the larger 200, two refusals would make the smaller 400, and a loser
    // answered with 500 fails as well.
    EXPECT_EQ(std::min(statuses[0], statuses[1]), 200) << number;
    EXPECT_EQ(std::max(statuses[0], statuses[1]), 400) << number;
  }
  const json list = a.Get("/api/v1/invoice?year=2026").json["data"];
  // One winner for each of the six rounds. The count covers the whole year, so another test of
  // this suite that leaves an invoice dated 2026 behind would break it.
  EXPECT_EQ(list.size(), 6u);
}

}  // namespace
}  // namespace quorvex::testing
