// Dates given to the program: a date that is not one is refused with 400 naming the field, on every
// record and route that takes a date; it is never dropped, nor moved to another day.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

const char* const kNotDates[] = {"2026-02-30", "0000-00-00", "2024-13-01", "10000-01-01",
                                 "31.02.2026", "2026-2-3",   "2026-02-28x"};

bool names(const ApiResult& res, const std::string& field) {
  for (const auto& e : res.json.value("errors", json::array())) {
    if (e.value("field", "") == field && e.value("validation", "") == "date") return true;
  }
  return false;
}

TEST(InvoiceEndpointsDates, ADateThatIsNotOneIsRefusedNamingTheFieldOnEveryRoute) {
  TestServer server;
  const Api a(server.Port());
  const json draft = a.Create("invoice", SampleInvoice("D/1/2026", "2026-02-27"));
  const std::string draftPath = "/api/v1/invoice/" + draft["ID"].dump();
  const json draftStored = a.Get(draftPath).json["data"];
  json issued = a.Create("invoice", SampleInvoice("I/1/2026", "2026-02-27"));
  const std::string issuedPath = "/api/v1/invoice/" + issued["ID"].dump();
  ASSERT_EQ(a.Post(issuedPath + "/issue", json::object()).status, 200);
  issued = a.Get(issuedPath).json["data"];

  for (const char* text : kNotDates) {
    const struct {
      const char* route;
      ApiResult res;
      std::string field;
    } tries[] = {
        {"create, issue date", a.Post("/api/v1/invoice", SampleInvoice("N/1/2026", text)),
         "Invoice.InvoiceDate"},
        {"create, sale date",
         [&] {
           json body = SampleInvoice("N/2/2026", "2026-02-27");
           body["sell_date"] = text;
           return a.Post("/api/v1/invoice", body);
         }(),
         "Invoice.SellDate"},
        {"generic create",
         [&] {
           json body = SampleInvoice("N/3/2026", "2026-02-27");
           body["sell_date"] = text;
           return a.Post("/api/v1/invoice-item", body);
         }(),
         "Invoice.SellDate"},
        {"update",
         [&] {
           json body = draft;
           body["sell_date"] = text;
           return a.Post(draftPath, body);
         }(),
         "Invoice.SellDate"},
        {"payment", a.Put(issuedPath + "/payment", {{"paid_amount", "1.00"}, {"paid_date", text}}),
         "Payment.PaidDate"},
        {"correction",
         a.Post(issuedPath + "/correction",
                {{"reason", "Błąd"}, {"correction_type", 2}, {"invoice_date", text}, {"c_name", "Nowy"}}),
         "Correction.InvoiceDate"},
        {"next number", a.Get(std::string("/api/v1/invoice/next-number?date=") + text), "NextNumber.Date"},
    };
    for (const auto& t : tries) {
      EXPECT_EQ(t.res.status, 400) << t.route << " with " << text << ": " << t.res.text;
      EXPECT_TRUE(names(t.res, t.field)) << t.route << " with " << text << ": " << t.res.text;
    }
  }
  // Nothing was stored nor changed by the refusals.
  EXPECT_EQ(a.Get("/api/v1/invoice").json["data"].size(), 2u);
  EXPECT_EQ(a.Get(draftPath).json["data"], draftStored);
  EXPECT_EQ(a.Get(issuedPath).json["data"], issued);

  // A date field left empty is no date; a real date is kept as given.
  json body = draft;
  body["sell_date"] = "";
  ApiResult cleared = a.Post(draftPath, body);
  EXPECT_EQ(cleared.status, 200) << cleared.text;
  body["sell_date"] = "2024-02-29";
  ApiResult leap = a.Post(draftPath, body);
  EXPECT_EQ(leap.status, 200) << leap.text;
  EXPECT_EQ(a.Get(draftPath).json["data"]["sell_date"], "2024-02-29");
}

}  // namespace
}  // namespace quorvex::testing
