// The exchange rate the law takes, through real HTTP against a real database file and a stand-in of NBP's API
// (a real HTTP server on loopback answering NBP's JSON, 404 for a day without a table): the day of the rate
// for a tax point on a Monday, after a holiday and on the first of January, in euro and in dollars; each rate
// asked of NBP once only; the invoices made with those rates, their VAT in złoty, their FA(3) documents and
// their prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <pugixml.hpp>

#include "support/api_client.h"
#include "support/ksef_schema.h"
#include "support/page_server.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

std::string nbpPath(const std::string& code, const std::string& day) {
  return "/api/exchangerates/rates/A/" + code + "/" + day + "/?format=json";
}

std::string nbpAnswer(const std::string& code, const std::string& day, const std::string& no,
                      const char* mid) {
  return R"({"table":"A","currency":"waluta","code":")" + code + R"(","rates":[{"no":")" + no +
         R"(","effectiveDate":")" + day + R"(","mid":)" + mid + "}]}";
}

class ScopedNbp {
 public:
  explicit ScopedNbp(const std::string& base) { setenv("QUORVEX_NBP_URL", base.c_str(), 1); }
  ~ScopedNbp() { unsetenv("QUORVEX_NBP_URL"); }
};

struct RateCase {
  const char* name;
  const char* code;
  const char* taxPoint;  // the day of sale
  const char* day;       // the day whose table the law takes
  const char* no;
  const char* mid;
  const char* vatPln;  // of 100 at 23 %: 23.00 × mid
};

const RateCase kCases[] = {
    {"EUR, sale on a Monday: Friday's table", "EUR", "2026-03-09", "2026-03-06", "046/A/NBP/2026", "4.2345",
     "97.39"},
    {"USD, sale on a Monday: Friday's table", "USD", "2026-03-09", "2026-03-06", "046/A/NBP/2026", "3.6012",
     "82.83"},
    {"EUR, sale after Easter Monday: the Friday before", "EUR", "2026-04-07", "2026-04-03", "065/A/NBP/2026",
     "4.1876", "96.31"},
    {"USD, sale after Easter Monday: the Friday before", "USD", "2026-04-07", "2026-04-03", "065/A/NBP/2026",
     "4.0011", "92.03"},
    {"EUR, sale on 1 January: the last table of the year before", "EUR", "2026-01-01", "2025-12-31",
     "252/A/NBP/2025", "4.2187", "97.03"},
    {"USD, sale on 1 January: the last table of the year before", "USD", "2026-01-01", "2025-12-31",
     "252/A/NBP/2025", "3.7123", "85.38"},
};

class ExchangeRateEndpoints : public ::testing::Test {
 protected:
  static test_support::Pages nbpPages() {
    test_support::Pages pages;
    for (const RateCase& c : kCases) pages[nbpPath(c.code, c.day)] = nbpAnswer(c.code, c.day, c.no, c.mid);
    // 2026-03-09 is a business day on which (here) NBP published no table: the rate steps back to Friday.
    return pages;
  }
  TestServer server;
  Api api{server.Port()};
  test_support::PageServer nbp{nbpPages()};
  ScopedNbp scoped{nbp.Url()};
};

TEST_F(ExchangeRateEndpoints, TakesTheTableOfTheLastBusinessDayBeforeTheTaxPointAndAsksForItOnce) {
  for (int round = 0; round < 2; ++round) {
    for (const RateCase& c : kCases) {
      ApiResult res =
          api.Get(std::string("/api/v1/exchange-rate?currency=") + c.code + "&date=" + c.taxPoint);
      ASSERT_EQ(res.status, 200) << c.name << " " << res.text;
      EXPECT_EQ(res.json, (json{{"currency", c.code}, {"rate", c.mid}, {"date", c.day}, {"table", c.no}}))
          << c.name;
    }
  }
  // A day without a table (2026-03-09, asked for a sale on the 10th) gives way to the business day before.
  ApiResult stepped = api.Get("/api/v1/exchange-rate?currency=eur&date=2026-03-10");
  ASSERT_EQ(stepped.status, 200) << stepped.text;
  EXPECT_EQ(stepped.json["date"], "2026-03-06");
  // Every rate was asked of NBP once: the second round and the stepped one came from the database.
  std::vector<std::string> asked = nbp.Requested();
  std::vector<std::string> once = asked;
  std::sort(once.begin(), once.end());
  once.erase(std::unique(once.begin(), once.end()), once.end());
  EXPECT_EQ(asked.size(), once.size());
  EXPECT_EQ(std::count(asked.begin(), asked.end(), nbpPath("EUR", "2026-03-06")), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), nbpPath("EUR", "2026-03-09")),
            1);  // the 404
  EXPECT_EQ(asked.size(), std::size(kCases) + 1);
}

TEST_F(ExchangeRateEndpoints, RefusesWhatIsNoForeignCurrencyOrNoDateAndSaysWhenNbpCannotBeAsked) {
  struct Bad {
    const char* query;
    const char* field;
  } bad[] = {
      {"currency=PLN&date=2026-03-09", "ExchangeRate.Currency"},
      {"currency=EURO&date=2026-03-09", "ExchangeRate.Currency"},
      {"date=2026-03-09", "ExchangeRate.Currency"},
      {"currency=EUR&date=09.03.2026", "ExchangeRate.Date"},
      {"currency=EUR", "ExchangeRate.Date"},
  };
  for (const Bad& b : bad) {
    ApiResult res = api.Get(std::string("/api/v1/exchange-rate?") + b.query);
    EXPECT_EQ(res.status, 400) << b.query;
    ASSERT_FALSE(res.json.value("errors", json::array()).empty()) << b.query << " " << res.text;
    EXPECT_EQ(res.json["errors"][0]["field"], b.field) << b.query;
  }
  for (const std::string& base : {std::string("http://127.0.0.1:1"), std::string("http://nbp.example.com")}) {
    ScopedNbp unreachable(base);
    ApiResult res = api.Get("/api/v1/exchange-rate?currency=GBP&date=2026-03-09");
    EXPECT_EQ(res.status, 502) << base << " " << res.text;
    EXPECT_EQ(res.json["message"], "Kurs NBP jest teraz niedostępny, wpisz kurs ręcznie") << base;
    EXPECT_EQ(res.json["date"], "2026-03-06") << base;  // the day whose rate to type
  }
}

TEST_F(ExchangeRateEndpoints, EachCaseMakesAnInvoiceWithItsRateTableAndVatInZlotyStoredExportedAndPrinted) {
  int n = 0;
  for (const RateCase& c : kCases) {
    const json rate =
        api.Get(std::string("/api/v1/exchange-rate?currency=") + c.code + "&date=" + c.taxPoint).json;
    json body = SampleInvoice("WAL/" + std::to_string(++n), c.taxPoint);
    body["currency"] = c.code;
    body["exchange_rate"] = rate["rate"];
    body["exchange_rate_date"] = rate["date"];
    body["exchange_table"] = rate["table"];
    body["items"] = json::array({SampleLine("Usługa", "1", "100", "23")});
    const json stored = api.Create("invoice", body);
    EXPECT_EQ(stored["exchange_rate_date"], c.day) << c.name;
    EXPECT_EQ(stored["exchange_table"], c.no) << c.name;
    EXPECT_EQ(stored["vat_pln"], c.vatPln) << c.name;

    ApiResult document = api.Get("/api/v1/invoice/" + stored["ID"].dump() + "/ksef");
    ASSERT_EQ(document.status, 200) << c.name << " " << document.text;
    SchemaVerdict verdict = ValidateKsef(document.text);
    EXPECT_TRUE(verdict.valid) << c.name << "\n" << verdict.output;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(document.text.c_str())) << c.name;
    pugi::xml_node fa = doc.document_element().child("Fa");
    EXPECT_STREQ(fa.child_value("KodWaluty"), c.code) << c.name;
    EXPECT_STREQ(fa.child_value("P_14_1W"), c.vatPln) << c.name;
    EXPECT_STREQ(fa.child_value("P_15"), "123.00") << c.name;
    EXPECT_STREQ(fa.child("FaWiersz").child_value("KursWaluty"), c.mid) << c.name;

    const std::string print = api.Get("/invoice/" + stored["ID"].dump() + "/print").text;
    std::string vatPln = c.vatPln;
    vatPln[vatPln.find('.')] = ',';
    std::string mid = c.mid;
    mid[mid.find('.')] = ',';
    for (const std::string& shown :
         {std::string("tabela NBP nr ") + c.no, "Kurs " + std::string(c.code) + ": " + mid,
          vatPln + "\u00a0zł", std::string("123,00\u00a0") + c.code}) {
      EXPECT_NE(print.find(shown), std::string::npos) << c.name << ": " << shown;
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
