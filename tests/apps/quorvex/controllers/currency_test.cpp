// Invoices in a foreign currency through real HTTP against a real database file: the currency and its
// rate stored with the invoice, the VAT in złoty, the refusals, the list's sums per currency, the
// FA(3) document and the print.
#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>

#include "support/api_client.h"
#include "support/ksef_schema.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// One server with one database serves all tests of this fixture, so invoices of earlier tests are
// still there. Each test therefore uses its own number prefix, and the one that checks sums keeps
// to a year of its own.
class CurrencyEndpoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    // Clearing the pointer means that a late use fails on null and does not reach a deleted
    // server.
    server_ = nullptr;
  }
  static Api api() { return Api(server_->Port()); }
  static TestServer* server_;
};
TestServer* CurrencyEndpoints::server_ = nullptr;

// Turns each error into "field validation" so that a whole answer compares with a short list. An
// answer without errors gives an empty list.
std::vector<std::string> errorsOf(const ApiResult& res) {
  std::vector<std::string> out;
  for (const json& e : res.json.value("errors", json::array()))
    out.push_back(e["field"].get<std::string>() + " " + e["validation"].get<std::string>());
  return out;
}

// 100.00 EUR at 23 % and 7.77 EUR at 8 %: 23.62 EUR of VAT, 97.78 + 2.64 = 100.42 zł at 4.2512.
json euroInvoice(const std::string& number) {
  json body = SampleInvoice(number, "2025-03-05");
  body["currency"] = "EUR";
  body["exchange_rate"] = "4.2512";
  body["exchange_rate_date"] = "2025-03-04";
  body["exchange_table"] = "044/A/NBP/2025";
  // The second line is chosen for its rounding: 7.77 at 8 % is 0.6216, so 0.62, and 0.62 × 4.2512
  // gives 2.64. Converting the whole VAT at once, 23.62 × 4.2512, would give 100.41 and not
  // 100.42, so the tests notice which way is used.
  body["items"] =
      json::array({SampleLine("Konsultacja", "1", "100.00", "23"), SampleLine("Książka", "1", "7.77", "8")});
  return body;
}

TEST_F(CurrencyEndpoints, StoresTheRateAndTheVatInZlotyOfAForeignCurrencyInvoice) {
  const Api a = api();
  const json stored = a.Create("invoice", euroInvoice("W/1/2025"));
  EXPECT_EQ(stored["currency"], "EUR");
  EXPECT_EQ(stored["exchange_rate"], "4.2512");
  EXPECT_EQ(stored["exchange_rate_date"], "2025-03-04");
  EXPECT_EQ(stored["exchange_table"], "044/A/NBP/2025");
  EXPECT_EQ(stored["exchange_rate_manual"], false);
  EXPECT_EQ(stored["vat"], "23.62");
  // Net 107.77 plus VAT 23.62. The total stays in euro; the VAT alone has a złoty counterpart.
  EXPECT_EQ(stored["total"], "131.39");
  EXPECT_EQ(stored["vat_pln"], "100.42");

  // A złoty invoice: PLN by default, no rate, its VAT in złoty is its VAT.
  const json zloty = a.Create("invoice", SampleInvoice("W/2/2025", "2025-03-05"));
  EXPECT_EQ(zloty["currency"], "PLN");
  EXPECT_TRUE(zloty["exchange_rate"].is_null());
  EXPECT_EQ(zloty["vat_pln"], zloty["vat"]);

  // Turned back into złoty, the invoice keeps no rate.
  json back = euroInvoice("W/1/2025");
  // The body still holds the rate, its date and the table number, so it is the program that has to
  // clear them once the currency is PLN.
  back["currency"] = "PLN";
  const std::string id = stored["ID"].dump();
  ASSERT_EQ(a.Post("/api/v1/invoice/" + id, back).status, 200);
  const json now = a.Get("/api/v1/invoice/" + id).json["data"];
  EXPECT_EQ(now["currency"], "PLN");
  EXPECT_TRUE(now["exchange_rate"].is_null());
  EXPECT_TRUE(now["exchange_rate_date"].is_null());
  EXPECT_EQ(now["exchange_table"], "");
  EXPECT_EQ(now["vat_pln"], "23.62");
}

TEST_F(CurrencyEndpoints, RefusesAnUnknownCurrencyAndAForeignOneWithoutItsRate) {
  const Api a = api();
  // Every case starts from a valid euro invoice and spoils one thing, and the full list of errors
  // is compared, so no second complaint may appear. A rate of zero is treated as a missing one.
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    std::vector<std::string> errors;
  } cases[] = {
      {"unknown code", [](json& b) { b["currency"] = "EURO"; }, {"Invoice.Currency currency"}},
      {"no rate", [](json& b) { b.erase("exchange_rate"); }, {"Invoice.ExchangeRate required"}},
      {"zero rate", [](json& b) { b["exchange_rate"] = "0"; }, {"Invoice.ExchangeRate required"}},
      {"seven decimals",
       [](json& b) { b["exchange_rate"] = "4.2512001"; },
       {"Invoice.ExchangeRate decimals"}},
      {"no day", [](json& b) { b["exchange_rate_date"] = nullptr; }, {"Invoice.ExchangeRateDate required"}},
  };
  // The shared database may already hold invoices, so the count is compared with its earlier value
  // and not with zero.
  const std::size_t before = a.Get("/api/v1/invoice").json["data"].size();
  for (const Case& c : cases) {
    json body = euroInvoice("R/1/2025");
    c.edit(body);
    ApiResult res = a.Post("/api/v1/invoice", body);
    EXPECT_EQ(res.status, 400) << c.name << " " << res.text;
    EXPECT_EQ(errorsOf(res), c.errors) << c.name;
  }
  EXPECT_EQ(a.Get("/api/v1/invoice").json["data"].size(), before);  // nothing stored
}

TEST_F(CurrencyEndpoints, TheListSumsWhatIsOwedPerCurrency) {
  const Api a = api();
  // The other tests date their invoices in 2025, so this year holds just the four invoices created
  // here.
  const std::string year = "?year=2024";
  json euro = euroInvoice("S/1/2024");
  euro["invoice_date"] = euro["sell_date"] = "2024-06-03";
  a.Create("invoice", euro);
  euro["invoice_number"] = "S/2/2024";
  a.Create("invoice", euro);
  json dollars = euroInvoice("S/3/2024");
  dollars["invoice_date"] = dollars["sell_date"] = "2024-06-03";
  dollars["currency"] = "USD";
  // The dollar rate differs from the euro rate, yet the sum owed stays 131.39: amounts are added
  // up in their own currency and not converted. The two euro invoices give 2 × 131.39 = 262.78.
  dollars["exchange_rate"] = "3.9876";
  a.Create("invoice", dollars);
  a.Create("invoice", SampleInvoice("S/4/2024", "2024-06-03"));  // 24.85 zł
  const json list = a.Get("/api/v1/invoice" + year).json;
  EXPECT_EQ(list["owed_by_currency"], (json{{"EUR", "262.78"}, {"PLN", "24.85"}, {"USD", "131.39"}}));
  EXPECT_EQ(list["owed"], "24.85");  // the złoty alone, never euros added to them
}

TEST_F(CurrencyEndpoints, TheKsefDocumentAndThePrintCarryTheCurrencyTheRateAndTheVatInZloty) {
  const Api a = api();
  const json stored = a.Create("invoice", euroInvoice("D/1/2025"));
  const std::string id = stored["ID"].dump();
  ApiResult answer = a.Get("/api/v1/invoice/" + id + "/ksef");
  ASSERT_EQ(answer.status, 200) << answer.text;
  SchemaVerdict verdict = ValidateKsef(answer.text);
  EXPECT_TRUE(verdict.valid) << verdict.output << "\n" << answer.text;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(answer.text.c_str()));
  pugi::xml_node fa = doc.document_element().child("Fa");
  EXPECT_STREQ(fa.child_value("KodWaluty"), "EUR");
  // The fields come in pairs per rate: the VAT in euro, and with a W the same VAT in złoty. 23.00
  // × 4.2512 = 97.776 becomes 97.78, and the two W fields add up to the stored 100.42.
  EXPECT_STREQ(fa.child_value("P_14_1"), "23.00");
  EXPECT_STREQ(fa.child_value("P_14_1W"), "97.78");
  EXPECT_STREQ(fa.child_value("P_14_2"), "0.62");
  EXPECT_STREQ(fa.child_value("P_14_2W"), "2.64");
  EXPECT_STREQ(fa.child_value("P_15"), "131.39");
  for (pugi::xml_node line : fa.children("FaWiersz")) EXPECT_STREQ(line.child_value("KursWaluty"), "4.2512");

  const std::string print = a.Get("/invoice/" + id + "/print").text;
  // The print uses a decimal comma and a non-breaking space between amount and currency, so the
  // escapes are needed for the search to match.
  for (const char* shown :
       {"Kurs EUR: 4,2512 PLN", "tabela z dnia 4.03.2025", "tabela NBP nr 044/A/NBP/2025", "100,42\u00a0zł",
        "131,39\u00a0EUR", "sto trzydzieści jeden euro i trzydzieści dziewięć centów"}) {
    EXPECT_NE(print.find(shown), std::string::npos) << shown;
  }
  // The total must not appear with the złoty sign: it is the VAT that is shown in złoty.
  EXPECT_EQ(print.find("131,39\u00a0zł"), std::string::npos);
}

// A correction keeps the corrected invoice's currency and rate; its VAT difference is converted as
// the invoice's VAT is: 10 EUR less at 23 % is -2.30 EUR, -9.78 zł at 4.2512.
TEST_F(CurrencyEndpoints, ACorrectionOfAForeignCurrencyInvoiceConvertsItsVatDifference) {
  const Api a = api();
  const json saved = a.Create("invoice", euroInvoice("K/1/2025"));
  ApiResult issue = a.Post("/api/v1/invoice/" + saved["ID"].dump() + "/issue", json::object());
  ASSERT_EQ(issue.status, 200) << issue.text;
  const json invoice = issue.json["data"];
  json items = json::array();
  // Each line of the correction points through corrected_line to the line it corrects and drops
  // its own ID, so that it is sent as a new line and not as the old one.
  for (const json& l : invoice["items"]) {
    json copy = l;
    copy["corrected_line"] = l["ID"];
    copy.erase("ID");
    items.push_back(copy);
  }
  // The lines state the values after the correction, so 100 becomes 90 and the program works out
  // the difference. The second line goes unchanged and adds nothing to it.
  items[0]["price"] = "90";
  ApiResult answer = a.Post("/api/v1/invoice/" + invoice["ID"].dump() + "/correction",
                            {{"items", items}, {"reason", "Rabat"}, {"correction_type", 2}});
  ASSERT_EQ(answer.status, 200) << answer.text;
  const json kor = answer.json["data"];
  EXPECT_EQ(kor["currency"], "EUR");
  EXPECT_EQ(kor["exchange_rate"], "4.2512");
  // The API drops the trailing zero, while the document below writes the same amount with two
  // decimals, -2.30.
  EXPECT_EQ(kor["vat"], "-2.3");
  EXPECT_EQ(kor["vat_pln"], "-9.78");

  ApiResult document = a.Get("/api/v1/invoice/" + kor["ID"].dump() + "/ksef");
  ASSERT_EQ(document.status, 200) << document.text;
  SchemaVerdict verdict = ValidateKsef(document.text);
  EXPECT_TRUE(verdict.valid) << verdict.output << "\n" << document.text;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(document.text.c_str()));
  pugi::xml_node fa = doc.document_element().child("Fa");
  EXPECT_STREQ(fa.child_value("KodWaluty"), "EUR");
  EXPECT_STREQ(fa.child_value("P_14_1"), "-2.30");
  EXPECT_STREQ(fa.child_value("P_14_1W"), "-9.78");
  // The document of a correction gives the difference and not the new total: -10.00 net and -2.30
  // VAT.
  EXPECT_STREQ(fa.child_value("P_15"), "-12.30");
}

}  // namespace
}  // namespace quorvex::testing
