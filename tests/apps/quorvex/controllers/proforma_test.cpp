// Proformas through real HTTP against a real database file: their own numbering, never owed, issued,
// paid or sent to KSeF, and turned once into the invoice with the same lines and buyer, the two naming
// each other; the invoice made is an ordinary one, exported schema-valid.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "apps/quorvex/models/payments.h"
#include "support/api_client.h"
#include "support/ksef_schema.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

class ProformaEndpoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer();
    models::SetToday(models::CustomDate::Parse("2026-03-10"));
  }
  static void TearDownTestSuite() {
    models::SetToday(std::nullopt);
    delete server_;
    server_ = nullptr;
  }
  static Api api() { return Api(server_->Port()); }
  static TestServer* server_;
};
TestServer* ProformaEndpoints::server_ = nullptr;

std::vector<std::string> errorsOf(const ApiResult& res) {
  std::vector<std::string> out;
  for (const json& e : res.json.value("errors", json::array()))
    out.push_back(e["field"].get<std::string>() + " " + e["validation"].get<std::string>());
  return out;
}

// A proforma of `date` with a blank number (the series gives it), two lines at 23 % and 8 %:
// 100.00 + 23.00 and 50.00 + 4.00, 177.00 in all.
json proforma(const std::string& date) {
  json body = SampleInvoice("", date);
  body["kind"] = "PRO";
  body["items"] =
      json::array({SampleLine("Projekt", "1", "100.00", "23"), SampleLine("Książka", "2", "25.00", "8")});
  return body;
}

std::string nextNumber(const Api& a, const std::string& query) {
  const ApiResult res = a.Get("/api/v1/invoice/next-number?" + query);
  EXPECT_EQ(res.status, 200) << res.text;
  return res.json.value("invoice_number", "");
}

TEST_F(ProformaEndpoints, AProformaIsNumberedInASeriesOfItsOwnAndNeverCountsAsOwed) {
  const Api a = api();
  EXPECT_EQ(nextNumber(a, "kind=PRO&date=2024-04-02"), "PRO/1/2024");
  EXPECT_EQ(nextNumber(a, "date=2024-04-02"), "1/2024");
  const ApiResult badKind = a.Get("/api/v1/invoice/next-number?kind=KOR");
  EXPECT_EQ(badKind.status, 400);
  EXPECT_EQ(errorsOf(badKind), std::vector<std::string>{"NextNumber.Kind oneof"});

  json vat = SampleInvoice("", "2024-04-02");
  EXPECT_EQ(a.Create("invoice", vat)["invoice_number"], "1/2024");
  const json first = a.Create("invoice", proforma("2024-04-02"));
  EXPECT_EQ(first["invoice_number"], "PRO/1/2024");
  EXPECT_EQ(first["kind"], "PRO");
  EXPECT_EQ(first["total"], "177");
  EXPECT_EQ(first["payment_state"], "none");
  EXPECT_TRUE(first["issued_at"].is_null());
  EXPECT_EQ(a.Create("invoice", proforma("2024-04-03"))["invoice_number"], "PRO/2/2024");
  // The invoices' series goes on as if the proformas were not there.
  EXPECT_EQ(a.Create("invoice", vat)["invoice_number"], "2/2024");

  // The settings name the proformas' pattern.
  ASSERT_EQ(a.Post("/api/v1/settings/1", {{"proforma_numbering", "OF/{MM}/{n}/{YYYY}"}}).status, 200);
  EXPECT_EQ(a.Create("invoice", proforma("2024-05-06"))["invoice_number"], "OF/05/1/2024");
  const ApiResult badPattern = a.Post("/api/v1/settings/1", {{"proforma_numbering", "PRO/{x}"}});
  EXPECT_EQ(badPattern.status, 400);
  EXPECT_EQ(errorsOf(badPattern), std::vector<std::string>{"Settings.ProformaNumbering numbering"});
  ASSERT_EQ(a.Post("/api/v1/settings/1", {{"proforma_numbering", "PRO/{n}/{YYYY}"}}).status, 200);

  // Only the two invoices are owed (24.85 each); the proformas are in no payment state's list.
  const json list = a.Get("/api/v1/invoice?year=2024").json;
  EXPECT_EQ(list["data"].size(), 5u);
  EXPECT_EQ(list["owed"], "49.7");
  EXPECT_EQ(list["owed_by_currency"], (json{{"PLN", "49.7"}}));
  for (const char* status : {"paid", "unpaid", "overdue"}) {
    for (const json& invoice : a.Get(std::string("/api/v1/invoice?year=2024&status=") + status).json["data"])
      EXPECT_EQ(invoice["kind"], "VAT") << status;
  }
  // The list filters by kind.
  const json proformas = a.Get("/api/v1/invoice?year=2024&kind=PRO").json;
  ASSERT_EQ(proformas["data"].size(), 3u);
  for (const json& p : proformas["data"]) EXPECT_EQ(p["kind"], "PRO");
  EXPECT_EQ(proformas["owed"], "0");
  EXPECT_EQ(a.Get("/api/v1/invoice?year=2024&kind=VAT").json["data"].size(), 2u);
  EXPECT_EQ(a.Get("/api/v1/invoice?year=2024&kind=ZZZ").status, 400);

  // A correction is never made on its own; an unknown kind is refused and nothing is stored.
  for (const char* kind : {"KOR", "XYZ"}) {
    json body = proforma("2024-04-02");
    body["kind"] = kind;
    const ApiResult res = a.Post("/api/v1/invoice", body);
    EXPECT_EQ(res.status, 400) << kind;
    EXPECT_EQ(errorsOf(res), std::vector<std::string>{"Invoice.Kind oneof"}) << kind;
  }
  EXPECT_EQ(a.Get("/api/v1/invoice?year=2024").json["data"].size(), 5u);
}

TEST_F(ProformaEndpoints, AProformaIsNeverIssuedPaidOrSentToKsefYetStaysOpenToChange) {
  const Api a = api();
  const json stored = a.Create("invoice", proforma("2025-02-03"));
  const std::string path = "/api/v1/invoice/" + stored["ID"].dump();
  struct Case {
    const char* what;
    ApiResult res;
    int status;
    std::string errors;  // the first error's field and rule, or "" for a message alone
  } cases[] = {
      {"issued", a.Post(path + "/issue", json::object()), 409, ""},
      {"paid", a.Put(path + "/payment", {{"paid_amount", "10"}}), 400, "Payment.Invoice proforma"},
      {"sent", a.Post(path + "/ksef/send", json::object()), 400, "Invoice.Kind ksef"},
      {"sent offline", a.Post(path + "/ksef/offline", json::object()), 400, "Invoice.Kind ksef"},
      {"exported", a.Get(path + "/ksef"), 400, "Invoice.Kind ksef"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.res.status, c.status) << c.what << " " << c.res.text;
    if (c.errors.empty()) {
      EXPECT_NE(c.res.json.value("message", "").find("proforma"), std::string::npos) << c.what << c.res.text;
    } else {
      ASSERT_FALSE(errorsOf(c.res).empty()) << c.what;
      EXPECT_EQ(errorsOf(c.res)[0], c.errors) << c.what;
    }
  }
  // The refusal the KSeF button shows says why in words.
  EXPECT_NE(cases[2].res.text.find("nie jest wysyłana do KSeF"), std::string::npos) << cases[2].res.text;

  json now = a.Get(path).json["data"];
  EXPECT_TRUE(now["issued_at"].is_null());
  EXPECT_EQ(now["ksef_state"], "");
  EXPECT_EQ(now["paid_amount"], "0");
  // Never locked: it can be changed, and it stays a proforma.
  json changed = proforma("2025-02-03");
  changed["invoice_number"] = stored["invoice_number"];
  changed["items"][0]["price"] = "120.00";
  const ApiResult update = a.Post(path, changed);
  ASSERT_EQ(update.status, 200) << update.text;
  // The answer is the proforma as stored, as a read gives it.
  EXPECT_EQ(update.json["data"]["kind"], "PRO");
  EXPECT_EQ(update.json["data"]["payment_state"], "none");
  now = a.Get(path).json["data"];
  EXPECT_EQ(now["kind"], "PRO");
  EXPECT_EQ(now["total"], "201.6");
  now.erase("emails");  // a read of one invoice adds the messages sent with it
  EXPECT_EQ(update.json["data"], now);
}

// An update answered the body it was sent: a draft with a payment recorded answered "0" paid and
// "unpaid". It answers the invoice as stored.
TEST_F(ProformaEndpoints, AnUpdateOfAnInvoiceAnswersItAsStored) {
  const Api a = api();
  const json stored = a.Create("invoice", SampleInvoice("U/1/2025", "2025-06-02"));
  const std::string path = "/api/v1/invoice/" + stored["ID"].dump();
  ASSERT_EQ(a.Put(path + "/payment", {{"paid_amount", "10"}, {"paid_date", "2025-06-03"}}).status, 200);
  json body = SampleInvoice("U/1/2025", "2025-06-02");
  body["annotation"] = "Zmieniona uwaga";
  const ApiResult update = a.Post(path, body);
  ASSERT_EQ(update.status, 200) << update.text;
  EXPECT_EQ(update.json["data"]["paid_amount"], "10");
  EXPECT_EQ(update.json["data"]["annotation"], "Zmieniona uwaga");
  json read = a.Get(path).json["data"];
  read.erase("emails");  // a read of one invoice adds the messages sent with it
  EXPECT_EQ(update.json["data"], read);
}

TEST_F(ProformaEndpoints, AProformaTurnsOnceIntoAnInvoiceWithItsLinesAndBuyerAndTheTwoNameEachOther) {
  const Api a = api();
  json body = proforma("2026-03-02");
  body["c_name"] = "Zamawiający S.A.";
  const json pro = a.Create("invoice", body);
  const std::string proPath = "/api/v1/invoice/" + pro["ID"].dump();
  const std::string expectedNumber = nextNumber(a, "date=2026-03-10");

  const ApiResult made = a.Post(proPath + "/from-proforma", {{"kind", "VAT"}});
  ASSERT_EQ(made.status, 200) << made.text;
  const json invoice = made.json["data"];
  EXPECT_EQ(invoice["kind"], "VAT");
  EXPECT_EQ(invoice["invoice_number"], expectedNumber);
  EXPECT_EQ(invoice["invoice_date"], "2026-03-10");
  EXPECT_EQ(invoice["sell_date"], "2026-03-10");
  EXPECT_EQ(invoice["proforma_id"], pro["ID"]);
  EXPECT_TRUE(invoice["issued_at"].is_null());  // a draft: the user may still change it
  EXPECT_EQ(invoice["c_name"], "Zamawiający S.A.");
  EXPECT_EQ(invoice["c_nip"], pro["c_nip"]);
  EXPECT_EQ(invoice["total"], pro["total"]);
  EXPECT_EQ(invoice["payment_state"], "unpaid");
  ASSERT_EQ(invoice["items"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    for (const char* key : {"product_name", "unit", "quantity", "price", "vat_rate"})
      EXPECT_EQ(invoice["items"][i][key], pro["items"][i][key]) << key;
    EXPECT_NE(invoice["items"][i]["ID"], pro["items"][i]["ID"]);  // lines of its own
  }
  const json proNow = a.Get(proPath).json["data"];
  EXPECT_EQ(proNow["made_invoice_id"], invoice["ID"]);
  EXPECT_EQ(proNow["items"].size(), 2u);  // the proforma keeps its lines

  // Once only: the second call names the invoice made, and makes nothing.
  const std::size_t count = a.Get("/api/v1/invoice?year=2026").json["data"].size();
  const ApiResult again = a.Post(proPath + "/from-proforma", {{"kind", "VAT"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.json.value("message", "").find(expectedNumber), std::string::npos) << again.text;
  EXPECT_EQ(a.Get("/api/v1/invoice?year=2026").json["data"].size(), count);

  // Refusals: a record that is not a proforma, a kind a proforma is not turned into, no such record.
  const std::string invoicePath = "/api/v1/invoice/" + invoice["ID"].dump();
  const ApiResult notProforma = a.Post(invoicePath + "/from-proforma", {{"kind", "VAT"}});
  EXPECT_EQ(notProforma.status, 400);
  EXPECT_NE(notProforma.json.value("message", "").find("proforma"), std::string::npos) << notProforma.text;
  for (const json& kind : {json("KOR"), json("PRO"), json(7)}) {
    const ApiResult res = a.Post(proPath + "/from-proforma", {{"kind", kind}});
    EXPECT_EQ(res.status, 400) << kind;
    EXPECT_EQ(errorsOf(res), std::vector<std::string>{"FromProforma.Kind oneof"}) << kind;
  }
  EXPECT_EQ(a.Post("/api/v1/invoice/999999/from-proforma", json::object()).status, 404);

  // The invoice made is an ordinary one: its KSeF document is schema-valid, P_15 its stored total.
  const ApiResult document = a.Get(invoicePath + "/ksef");
  ASSERT_EQ(document.status, 200) << document.text;
  const SchemaVerdict verdict = ValidateKsef(document.text);
  EXPECT_TRUE(verdict.valid) << verdict.output << "\n" << document.text;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(document.text.c_str()));
  const pugi::xml_node fa = doc.document_element().child("Fa");
  EXPECT_STREQ(fa.child_value("RodzajFaktury"), "VAT");
  EXPECT_STREQ(fa.child_value("P_15"), "177.00");
  EXPECT_STREQ(fa.child_value("P_2"), expectedNumber.c_str());

  // The prints: the proforma says what it is and is not, and what it asks to be paid.
  const std::string proPrint = a.Get("/invoice/" + pro["ID"].dump() + "/print").text;
  for (const std::string& shown :
       {"Faktura proforma nr " + pro["invoice_number"].get<std::string>(),
        std::string("nie jest fakturą VAT"), std::string("Do zapłaty: 177,00\u00a0zł")}) {
    EXPECT_NE(proPrint.find(shown), std::string::npos) << shown;
  }
  const std::string invoicePrint = a.Get("/invoice/" + invoice["ID"].dump() + "/print").text;
  EXPECT_NE(invoicePrint.find("Faktura VAT nr " + expectedNumber), std::string::npos);
  EXPECT_EQ(invoicePrint.find("nie jest fakturą VAT"), std::string::npos);

  // The invoice made, still a draft, removed: the proforma may be turned into an invoice again.
  ASSERT_EQ(a.Delete(invoicePath).status, 200);
  const ApiResult remade = a.Post(proPath + "/from-proforma", json::object());
  ASSERT_EQ(remade.status, 200) << remade.text;
  EXPECT_EQ(remade.json["data"]["proforma_id"], pro["ID"]);
  EXPECT_EQ(a.Get(proPath).json["data"]["made_invoice_id"], remade.json["data"]["ID"]);
}

}  // namespace
}  // namespace quorvex::testing
