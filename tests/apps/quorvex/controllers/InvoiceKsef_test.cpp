// GET /api/v1/invoice/:id/ksef against the real program: invoices saved in its database file through
// the storage layer (so with the totals of the save hook), exported and validated against the FA(3)
// schema.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/ksef_document.h"
#include "apps/quorvex/models/payments.h"
#include "initializers/database.h"
#include "platform/money/decimal.h"
#include "platform/storage/query.h"
#include "support/api_client.h"
#include "support/http_client.h"
#include "support/ksef_schema.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using money::Decimal;
using nlohmann::json;

// Quantity, price and rate travel as JSON strings, so decimals such as "1234.5678" reach the model
// without passing through a double. A zw line still carries a rate: the exempt line below is sent
// with "23" and zw true, and the flag has to win.
json line(const char* name, const char* quantity, const char* price, const char* rate, bool zw = false) {
  return {{"product_name", name}, {"unit", "szt."},   {"quantity", quantity},
          {"price", price},       {"vat_rate", rate}, {"zw", zw}};
}

// The base invoice the tests vary. It is dated one day after its sale, so the two dates can be
// told apart, and the buyer's NIP is written with dashes while the seller's is plain.
json invoiceJson(const std::string& number) {
  return {{"invoice_vat", "true"},
          {"invoice_date", "2026-03-07"},
          {"sell_date", "2026-03-06"},
          {"invoice_town", "Kraków"},
          {"invoice_number", number},
          {"c_name", "Odbiorca Sp. z o.o."},
          {"c_nip", "725-18-01-126"},
          {"c_postcode", "90-001"},
          {"c_town", "Łódź"},
          {"c_address_1", "Piotrkowska 1"},
          {"me_name", "Firma Jan Kowalski"},
          {"me_nip", "5260250274"},
          {"me_postcode", "31-147"},
          {"me_town", "Kraków"},
          {"me_address_1", "Długa 5"},
          {"me_account", "61 1090 1014 0000 0712 1981 2874"},
          {"payment_type", "2"},
          {"due_payment_days", "14"},
          {"items", json::array({line("Usługa", "1", "100", "23")})}};
}

// Saves the invoice as the program does (hooks included); gives it as stored, in its JSON form.
json save(TestServer&, const json& invoice) {
  // The unnamed server parameter makes a caller hold a TestServer before the database is used. The
  // record goes straight to storage, not through POST, and is then read back by the ID it got on
  // insert, so callers compare against what the database holds, not what they sent.
  models::Invoice record = invoice.get<models::Invoice>();
  storage::Insert(initializers::DB(), record);
  return storage::FindByID<models::Invoice>(initializers::DB(), record.ID);
}

struct ExportCase {
  const char* name;
  json changes;  // merged into the base invoice
};

// The net amounts of the first case are 20.20, 5.55, 5.97 and 100, one line per rate, so its
// totals span four rates. Each case lists just what differs from the base invoice; a list of items
// replaces the base list whole.
std::vector<ExportCase> exportCases() {
  return {
      {"VAT at 23, 8, 5 and 0",
       {{"items", json::array({line("A", "2", "10.10", "23"), line("B", "1", "5.55", "8"),
                               line("C", "3", "1.99", "5"), line("D", "1", "100", "0")})}}},
      {"a zw line on a VAT invoice",
       {{"exemption_basis", "art. 43 ust. 1 pkt 29 lit. a ustawy o VAT"},
        {"items",
         json::array({line("Usługa", "1", "100", "23"), line("Szkolenie", "1", "50", "23", true)})}}},
      {"a plain invoice of an exempt seller",
       {{"invoice_vat", "false"}, {"items", json::array({line("Korepetycje", "2", "150", "23")})}}},
      {"a natural-person buyer without NIP",
       {{"c_natural_person", true}, {"c_nip", ""}, {"c_name", "Anna Nowak"}}},
      {"no sale date", {{"sell_date", nullptr}}},
      {"Polish letters and markup characters in names",
       {{"me_name", "Zakład \"Żółw\" & Syn <Łódź>"},
        {"c_name", "Świętokrzyska <Ąę> & \"Źdźbło\""},
        {"items", json::array({line("Śruba <M8> & \"nakrętka\"", "1.5", "3.33", "23")})}}},
  };
}

// Adds up the direct children of Fa whose names begin with the prefix, giving zero when there are
// none. It suits złoty invoices: in a foreign currency the document also has fields like P_14_1W
// with the VAT in złoty, and the prefix P_14_ would add those to the VAT in euro.
Decimal sumOf(pugi::xml_node fa, const char* prefix) {
  Decimal sum = Decimal::Zero();
  for (pugi::xml_node field : fa.children()) {
    // Searching backwards from position 0 can match at the start of the name alone, so this is a
    // starts-with test.
    if (std::string(field.name()).rfind(prefix, 0) == 0) sum += Decimal::FromString(field.text().get());
  }
  return sum;
}

// For each case the flow is: patch the base invoice, save it, export it over HTTP, then compare
// the totals in the XML with the stored ones. The schema check comes on top, because a document
// can fit the schema and still carry wrong sums.
TEST(InvoiceKsef, ExportsStoredInvoicesAsSchemaValidDocumentsWithTheStoredTotals) {
  TestServer server;
  int n = 0;
  for (const ExportCase& c : exportCases()) {
    // All cases share one server and its database, so each gets its own number, from FV/1/2026
    // upwards. A number the same seller has already used can make the export answer 400.
    json invoice = invoiceJson("FV/" + std::to_string(++n) + "/2026");
    // A merge patch removes a key whose new value is null, so the "no sale date" case sends no
    // sell_date at all, while an empty string, as for the buyer's NIP, stays in the invoice as an
    // empty value.
    invoice.merge_patch(c.changes);
    json stored = save(server, invoice);
    HttpResult answer =
        Get(server.Port(), "/api/v1/invoice/" + std::to_string(stored.at("ID").get<uint64_t>()) + "/ksef");
    // This is an ASSERT because everything below reads the body as XML; the case name in the
    // message tells which round of the loop stopped the test.
    ASSERT_EQ(answer.status, 200) << c.name << "\n" << answer.body;
    EXPECT_EQ(answer.Header("Content-Type"), "application/xml; charset=utf-8") << c.name;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(answer.body.c_str())) << c.name;
    pugi::xml_node fa = doc.document_element().child("Fa");
    // Both sides are parsed to Decimal so that they compare by value: the document may write
    // 123.00 where the stored JSON has 123.
    EXPECT_EQ(Decimal::FromString(fa.child_value("P_15")),
              Decimal::FromString(stored.at("total").get<std::string>()))
        << c.name;
    EXPECT_EQ(sumOf(fa, "P_13_"), Decimal::FromString(stored.at("subtotal").get<std::string>())) << c.name;
    EXPECT_EQ(sumOf(fa, "P_14_"), Decimal::FromString(stored.at("vat").get<std::string>())) << c.name;
    // Net plus VAT must also add up within the document itself, whatever the stored record says.
    EXPECT_EQ(sumOf(fa, "P_13_") + sumOf(fa, "P_14_"), Decimal::FromString(fa.child_value("P_15"))) << c.name;
    SchemaVerdict verdict = ValidateKsef(answer.body);
    EXPECT_TRUE(verdict.valid) << c.name << "\n" << verdict.output << "\n" << answer.body;
  }
}

// The price of 0.10 gives amounts finer than a grosz, for example 1234.5678 × 0.10 = 123.45678.
// Amounts may be rounded, but the quantity has to come through both the API and the XML digit for
// digit.
TEST(InvoiceKsef, KeepsAFourDecimalQuantityExactInTheApiAndInTheDocument) {
  TestServer server;
  for (const char* quantity : {"1234.5678", "98765.4321", "0.333"}) {
    json invoice = invoiceJson(std::string("FV/Q/") + quantity);
    invoice["items"] = json::array({line("Przewód", quantity, "0.10", "23")});
    json stored = save(server, invoice);
    const std::string id = std::to_string(stored.at("ID").get<uint64_t>());
    HttpResult read = Get(server.Port(), "/api/v1/invoice/" + id);
    ASSERT_EQ(read.status, 200) << read.body;
    // The expected value is a JSON string, so an answer giving the quantity as a JSON number fails
    // even when the value is equal.
    EXPECT_EQ(json::parse(read.body).at("data").at("items").at(0).at("quantity"), json(quantity))
        << read.body;
    HttpResult answer = Get(server.Port(), "/api/v1/invoice/" + id + "/ksef");
    ASSERT_EQ(answer.status, 200) << answer.body;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(answer.body.c_str()));
    // The texts are compared, not the numbers: 0.333 padded to 0.3330 would fail here.
    EXPECT_STREQ(doc.document_element().child("Fa").child("FaWiersz").child_value("P_8B"), quantity);
  }
}

// A plain invoice shows the exemption basis of the settings, so changing the settings changes a draft's
// document; an issued invoice's document was kept when it was issued and stays byte for byte.
TEST(InvoiceKsef, DraftsGiveTheSameBytesUntilChangedAndIssuedInvoicesKeepTheirDocument) {
  TestServer server;
  const Api a(server.Port());
  json plain = invoiceJson("FV/1/2026");
  // Both invoices are alike except for their numbers, so a difference in how their documents
  // behave later comes from one of them being issued.
  plain["invoice_vat"] = "false";
  const std::string draft = std::to_string(save(server, plain).at("ID").get<uint64_t>());
  plain["invoice_number"] = "FV/2/2026";
  const std::string issued = std::to_string(save(server, plain).at("ID").get<uint64_t>());
  // The issue has to come before the settings change below, since that is the moment at which the
  // document is fixed with the old exemption basis.
  ASSERT_EQ(a.Post("/api/v1/invoice/" + issued + "/issue", json::object()).status, 200);

  // The status is checked with EXPECT because the lambda returns a string, and a gtest ASSERT can
  // stand only in a function returning void. On a failure the error text is returned and the
  // comparisons below fail as well.
  auto exportOf = [&](const std::string& id) {
    ApiResult answer = a.Get("/api/v1/invoice/" + id + "/ksef");
    EXPECT_EQ(answer.status, 200) << answer.text;
    return answer.text;
  };
  const std::string draftBefore = exportOf(draft), issuedBefore = exportOf(issued);
  // With nothing changed in between, a second export must equal the first to the byte, so nothing
  // that differs from one call to the next may enter the document.
  EXPECT_EQ(exportOf(draft), draftBefore);
  EXPECT_EQ(exportOf(issued), issuedBefore);
  // This is the basis in force before the change. Without this check the last comparison could
  // pass on a document that shows no basis at all.
  EXPECT_NE(issuedBefore.find("art. 113 ust. 1"), std::string::npos) << issuedBefore;

  ASSERT_EQ(a.Post("/api/v1/settings/1", {{"exemption_basis", "art. 43 ust. 1 pkt 29 ustawy o VAT"}}).status,
            200);
  EXPECT_NE(exportOf(draft).find("art. 43 ust. 1 pkt 29"), std::string::npos);
  EXPECT_EQ(exportOf(issued), issuedBefore);

  storage::Connection connection = initializers::DB().Acquire();
  // Here the kept document is read from the database directly, to prove that the endpoint answers
  // with exactly the stored text and that the digest was taken over those same bytes.
  std::optional<models::KsefDocument> kept = models::KeptDocument(connection, std::stoull(issued));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->Xml, issuedBefore);
  EXPECT_EQ(kept->Sha256, models::Sha256Hex(issuedBefore));
  // SHA-256 gives 256 bits, and at four bits to a hex digit that makes 64 characters.
  EXPECT_EQ(kept->Sha256.size(), 64u);
  // The draft has been exported three times by now, and exporting alone must not keep a document.
  EXPECT_FALSE(models::KeptDocument(connection, std::stoull(draft)).has_value());
  // The digest is the standard one: SHA-256 of "abc".
  EXPECT_EQ(models::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Two rules that no schema can express: an invoice must not be dated in the future, and a seller's
// number may be used once. The test moves the program's notion of today, which the server in this
// same process also sees.
TEST(InvoiceKsef, RefusesWhatKsefWouldRefuseBeyondTheSchema) {
  TestServer server;
  const Api a(server.Port());
  // One day before the base invoice's date of 2026-03-07, the smallest step that makes it a future
  // one.
  models::SetToday(models::CustomDate::Parse("2026-03-06"));
  // Saves and exports in one go, so the order of the calls below is also the order in which the
  // invoices enter the database.
  auto exportOf = [&](const json& invoice) {
    return a.Get("/api/v1/invoice/" + std::to_string(save(server, invoice).at("ID").get<uint64_t>()) +
                 "/ksef");
  };
  // Dated tomorrow; exported once the day has come.
  const std::string tomorrowId =
      std::to_string(save(server, invoiceJson("FV/1/2026")).at("ID").get<uint64_t>());
  ApiResult tomorrow = a.Get("/api/v1/invoice/" + tomorrowId + "/ksef");
  EXPECT_EQ(tomorrow.status, 400);
  // The whole error list is compared, so the date must be the one complaint. The message names the
  // first day on which the export can succeed.
  EXPECT_EQ(tomorrow.json["errors"], json::parse(R"js([{"field": "Invoice.InvoiceDate", "validation": "ksef",
      "value": "data wystawienia jest w przyszłości: KSeF przyjmie fakturę najwcześniej 2026-03-07"}])js"))
      << tomorrow.text;
  // An invoice dated today is accepted: the same record, untouched, passes once today equals its
  // date.
  models::SetToday(models::CustomDate::Parse("2026-03-07"));
  EXPECT_EQ(a.Get("/api/v1/invoice/" + tomorrowId + "/ksef").status, 200);

  // A number the seller gave an invoice of another year; another seller's invoice of that number is no
  // obstacle, and the first invoice of the number is exported.
  json earlier = invoiceJson("FV/7");
  // The dates and the order of saving run against each other here. The invoice of 2026 is saved
  // and exported first, so the one dated 2025 is refused although its date is earlier, and the
  // message gives 2026, the year of the invoice that holds the number.
  earlier["invoice_date"] = "2025-03-07";
  earlier["sell_date"] = "2025-03-07";
  json otherSeller = invoiceJson("FV/8");
  json later = invoiceJson("FV/7");
  ApiResult same = exportOf(later);
  EXPECT_EQ(same.status, 200) << same.text;
  ApiResult repeated = exportOf(earlier);
  EXPECT_EQ(repeated.status, 400);
  EXPECT_EQ(repeated.json["errors"],
            json::parse(R"js([{"field": "Invoice.InvoiceNumber", "validation": "ksef",
      "value": "ten numer ma już faktura tego sprzedawcy z 2026 r.; KSeF przyjmuje każdy numer sprzedawcy tylko raz"}])js"))
      << repeated.text;
  // The number now equals the one used twice above, leaving the seller as the difference that lets
  // the export through.
  otherSeller["invoice_number"] = "FV/7";
  otherSeller["invoice_date"] = "2024-03-07";
  otherSeller["sell_date"] = "2024-03-07";
  // Seller and buyer swap their NIPs, so the two parties stay different. The "PL " prefix must not
  // get in the way of the export.
  otherSeller["me_nip"] = "PL 7251801126";
  otherSeller["c_nip"] = "5260250274";
  EXPECT_EQ(exportOf(otherSeller).status, 200);
  // The set day lives in the process and outlasts this test's server, so it has to be cleared for
  // the tests that follow. The checks in this test are all EXPECT, so a failed one still reaches
  // this line.
  models::SetToday(std::nullopt);
}

// The endpoint lists the years of the seller's invoices with the given number. The id, when given,
// names an invoice to leave out, so that an invoice being edited does not count as a repeat of
// itself.
TEST(InvoiceKsef, TellsThePageTheYearsInWhichTheSellerUsedANumber) {
  TestServer server;
  const Api a(server.Port());
  // The invoice of 2024 is saved first into the new database and gets ID 1, on which the query
  // with id=1 below relies.
  for (const char* date : {"2024-05-02", "2025-05-02"}) {
    json invoice = invoiceJson("FV/5");
    invoice["invoice_date"] = date;
    invoice["sell_date"] = date;
    save(server, invoice);
  }
  json another = invoiceJson("FV/5");
  another["me_nip"] = "7251801126";
  another["c_nip"] = "5260250274";
  const std::string anotherId = std::to_string(save(server, another).at("ID").get<uint64_t>());
  // The cases show that blanks around the number, and the prefix, blanks and dashes of the NIP, do
  // not matter. Leaving out ID 1 turns 2024 and 2025 into 2025 alone. An expected empty list is
  // spelled json::array(), because empty braces would give null.
  struct Case {
    std::string query;
    json years;
  } cases[] = {
      {"number=FV/5&nip=PL%20526-025-02-74", {2024, 2025}},
      {"number=%20FV/5%20&nip=5260250274&id=1", {2025}},
      {"number=FV/5&nip=7251801126&id=" + anotherId, json::array()},
      {"number=FV/5&nip=7251801126", {2026}},
      {"number=FV/6&nip=5260250274", json::array()},
      {"number=&nip=5260250274", json::array()},
      {"number=FV/5&nip=123", json::array()},
  };
  for (const Case& c : cases) {
    ApiResult answer = a.Get("/api/v1/invoice/number-use?" + c.query);
    // An empty number or a malformed NIP is no error for this endpoint: it answers 200 with no
    // years.
    EXPECT_EQ(answer.status, 200) << c.query;
    EXPECT_EQ(answer.json["years"], c.years) << c.query << ": " << answer.text;
  }
}

// Slashes in the number become dashes, blanks in the buyer's name become underscores and Polish
// letters lose their marks, so 7/03/2026 and "Łąka Sp. z o.o." give 7-03-2026-Laka_Sp._z_o.o.
// before the extension. That name is plain ASCII, so both forms in the header are the same.
TEST(InvoiceKsef, NamesTheAttachmentLikeThePrintedPdf) {
  TestServer server;
  json invoice = invoiceJson("7/03/2026");
  invoice["c_name"] = "Łąka Sp. z o.o.";
  json stored = save(server, invoice);
  HttpResult answer =
      Get(server.Port(), "/api/v1/invoice/" + std::to_string(stored.at("ID").get<uint64_t>()) + "/ksef");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.Header("Content-Disposition"),
            "attachment; filename=\"7-03-2026-Laka_Sp._z_o.o..xml\"; "
            "filename*=UTF-8''7-03-2026-Laka_Sp._z_o.o..xml");
}

TEST(InvoiceKsef, RefusesASellerNipOfTheWrongFormWithTheReasons) {
  TestServer server;
  json invoice = invoiceJson("FV/1/2026");
  // Ten digits, so the length is right and the leading zero alone breaks the rule.
  invoice["me_nip"] = "0123456789";
  // The second fault sits on the added line, which has index 1. One answer has to report both
  // faults, the seller's before the line's, since the full JSON is compared.
  invoice["items"].push_back(line("B", "1", "1", "15"));
  json stored = save(server, invoice);
  HttpResult answer =
      Get(server.Port(), "/api/v1/invoice/" + std::to_string(stored.at("ID").get<uint64_t>()) + "/ksef");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.Header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(answer.body), json::parse(R"js({"message": "KSeF validation error", "errors": [
              {"field": "Invoice.MeNip", "validation": "ksef", "value": "NIP musi mieć 10 cyfr, pierwsza różna od 0"},
              {"field": "Invoice.Items[1].VatRate", "validation": "ksef",
               "value": "stawka VAT spoza KSeF (23, 22, 8, 7, 5, 4, 3, 0 albo zw)"}]})js"));
}

TEST(InvoiceKsef, AnswersRecordNotFoundForAnIdThatNamesNoLiveInvoice) {
  TestServer server;
  json stored = save(server, invoiceJson("FV/1/2026"));
  const std::string id = std::to_string(stored.at("ID").get<uint64_t>());
  models::Invoice removed =
      storage::FindByID<models::Invoice>(initializers::DB(), stored.at("ID").get<uint64_t>());
  // The result is the number of rows affected; if it were not 1, the first target below would
  // still name a live invoice.
  ASSERT_EQ(storage::Delete(initializers::DB(), removed), 1);
  // The later paths are wrapped in std::string because the elements of a braced list in a
  // range-for must all have one type. A deleted id, an unused one, a word and a digit followed by
  // a letter all have to give the same 404.
  for (const std::string& target :
       {"/api/v1/invoice/" + id + "/ksef", std::string("/api/v1/invoice/999/ksef"),
        std::string("/api/v1/invoice/abc/ksef"), std::string("/api/v1/invoice/1x/ksef")}) {
    HttpResult answer = Get(server.Port(), target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body, "record not found") << target;
  }
}

// The seller's registers and footer: refused with a field message when their form is wrong, kept in
// their checked form, written to Stopka (Informacje, Rejestry) of a schema-valid document and printed.
TEST(InvoiceKsef, WritesTheSellersRegistersAndFooterToTheDocumentAndThePrint) {
  TestServer server;
  const Api a(server.Port());
  // Each body breaks one rule and is paired with the field and the validation expected in the
  // first error. For 12345678 the weighted sum is 192, which leaves 5 modulo 11, so a REGON ending
  // in 4 is wrong and 123456785 is right.
  const std::pair<json, std::string> refused[] = {
      {{{"regon", "123456784"}}, "Settings.Regon regon"},       // wrong check digit
      {{{"regon", "1234567850"}}, "Settings.Regon regon"},      // ten digits
      {{{"regon", "12345678500011"}}, "Settings.Regon regon"},  // wrong last check digit
      {{{"regon", "12345678X"}}, "Settings.Regon regon"},
      {{{"krs", "123456789"}}, "Settings.Krs krs"},
      {{{"krs", "KRS0000123456"}}, "Settings.Krs krs"},
      {{{"bdo", "1234567890"}}, "Settings.Bdo bdo"},
      {{{"footer_text", std::string(3001, 'x')}}, "Settings.FooterText max"},
  };
  for (const auto& [body, error] : refused) {
    ApiResult res = a.Post("/api/v1/settings/1", body);
    ASSERT_EQ(res.status, 400) << body.dump() << res.text;
    const json& e = res.json.at("errors").at(0);
    EXPECT_EQ(e.at("field").get<std::string>() + " " + e.at("validation").get<std::string>(), error)
        << body.dump();
  }
  // Blanks and dashes go; a fourteen-digit REGON whose sum leaves 10 ends in 0.
  const std::pair<const char*, const char*> kept[] = {{"123-456-785", "123456785"},
                                                      {"12345678500010", "12345678500010"}};
  // For 1234567850001 the weighted sum is 219, which leaves 10 modulo 11. Ten does not fit in one
  // digit and is written as 0, so the number ending in 10 is kept while the one ending in 11 was
  // refused above.
  for (const auto& [typed, stored] : kept) {
    ASSERT_EQ(a.Post("/api/v1/settings/1", {{"regon", typed}}).status, 200) << typed;
    EXPECT_EQ(a.Get("/api/v1/settings/1").json["data"]["regon"], stored) << typed;
  }
  // The KRS number is typed with blanks and must come back without them, while the share capital
  // and the footer are free text and must come back as typed, line break included.
  const json profile = {{"krs", "0000 123 456"},
                        {"regon", "123456785"},
                        {"bdo", "000012345"},
                        {"share_capital", "50 000,00 zł"},
                        {"footer_text", "Sąd Rejonowy dla Krakowa-Śródmieścia\nXI Wydział Gospodarczy KRS"}};
  ApiResult saved = a.Post("/api/v1/settings/1", profile);
  ASSERT_EQ(saved.status, 200) << saved.text;
  const json stored = a.Get("/api/v1/settings/1").json["data"];
  EXPECT_EQ(stored["krs"], "0000123456");
  EXPECT_EQ(stored["share_capital"], profile["share_capital"]);
  EXPECT_EQ(stored["footer_text"], profile["footer_text"]);

  json invoice = invoiceJson("FV/R/2026");
  invoice["annotation"] = "Uwaga pierwsza\nUwaga druga";  // a long annotation takes the first Informacje
  const std::string id = std::to_string(save(server, invoice).at("ID").get<uint64_t>());
  HttpResult answer = Get(server.Port(), "/api/v1/invoice/" + id + "/ksef");
  ASSERT_EQ(answer.status, 200) << answer.body;
  SchemaVerdict verdict = ValidateKsef(answer.body);
  EXPECT_TRUE(verdict.valid) << verdict.output << "\n" << answer.body;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(answer.body.c_str()));
  pugi::xml_node stopka = doc.document_element().child("Stopka");
  // The order of the entries is part of the check: the annotation comes first, then one entry that
  // joins the labelled share capital and the footer text with a line break.
  std::vector<std::string> informations;
  for (pugi::xml_node i : stopka.children("Informacje"))
    informations.push_back(i.child_value("StopkaFaktury"));
  EXPECT_EQ(informations, (std::vector<std::string>{
                              "Uwaga pierwsza\nUwaga druga",
                              "Kapitał zakładowy: 50 000,00 zł\nSąd Rejonowy dla Krakowa-Śródmieścia\nXI "
                              "Wydział Gospodarczy KRS"}));
  pugi::xml_node registers = stopka.child("Rejestry");
  EXPECT_EQ(std::string(registers.child_value("KRS")), "0000123456");
  EXPECT_EQ(std::string(registers.child_value("REGON")), "123456785");
  EXPECT_EQ(std::string(registers.child_value("BDO")), "000012345");

  HttpResult print = Get(server.Port(), "/invoice/" + id + "/print");
  ASSERT_EQ(print.status, 200);
  for (const char* text : {"KRS: 0000123456", "REGON: 123456785", "BDO: 000012345",
                           "Kapitał zakładowy: 50 000,00 zł", "XI Wydział Gospodarczy KRS"}) {
    EXPECT_NE(print.body.find(text), std::string::npos) << text;
  }
}

TEST(InvoiceKsef, CarriesTheCustomerNumberFromTheCatalogueToTheDocumentAndThePrint) {
  TestServer server;
  const Api a(server.Port());
  // 257 characters are too many for a customer number, and the error names the model's field, not
  // the JSON key that was sent.
  ApiResult tooLong =
      a.Post("/api/v1/customer/", {{"name", "Długi"}, {"customer_number", std::string(257, '7')}});
  ASSERT_EQ(tooLong.status, 400) << tooLong.text;
  EXPECT_EQ(tooLong.json["errors"][0]["field"], "Customer.Number");
  ApiResult customer =
      a.Post("/api/v1/customer/",
             {{"name", "Odbiorca Sp. z o.o."}, {"nip", "7251801126"}, {"customer_number", "K/0042"}});
  ASSERT_EQ(customer.status, 200) << customer.text;
  const json found = a.Get("/api/v1/customer/by?nip=7251801126").json["data"];
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["customer_number"], "K/0042");

  // The invoice keeps the number the page took from the catalogue; a new buyer brings theirs into it.
  json numbered = invoiceJson("FV/K/1");
  // Saving does not look the number up; the invoice has to bring it along, as the page would send
  // it.
  numbered["c_customer_number"] = "K/0042";
  const std::string id = std::to_string(save(server, numbered).at("ID").get<uint64_t>());
  json newBuyer = invoiceJson("FV/K/2");
  newBuyer.update({{"c_name", "Nowy Klient"}, {"c_nip", "5261040828"}, {"c_customer_number", "N-7"}});
  // The invoice is the one place where this buyer is given, so finding them in the catalogue
  // afterwards shows that saving an invoice adds its buyer.
  save(server, newBuyer);
  EXPECT_EQ(a.Get("/api/v1/customer/by?nip=5261040828").json["data"][0]["customer_number"], "N-7");
  // This invoice has the same buyer NIP as the catalogue entry K/0042 but no number of its own.
  // Its document must show none, which proves that the export reads the invoice and not the
  // catalogue.
  const std::string plainId = std::to_string(save(server, invoiceJson("FV/K/3")).at("ID").get<uint64_t>());

  for (const auto& [invoiceId, number] : {std::pair{id, "K/0042"}, std::pair{plainId, ""}}) {
    HttpResult answer = Get(server.Port(), "/api/v1/invoice/" + invoiceId + "/ksef");
    ASSERT_EQ(answer.status, 200) << answer.body;
    SchemaVerdict verdict = ValidateKsef(answer.body);
    EXPECT_TRUE(verdict.valid) << verdict.output << "\n" << answer.body;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(answer.body.c_str()));
    pugi::xml_node buyer = doc.document_element().child("Podmiot2");
    EXPECT_EQ(std::string(buyer.child_value("NrKlienta")), number);
    // child_value gives an empty string both for a missing element and for an empty one, so the
    // line above cannot tell them apart. The node itself is empty only when the element is absent.
    EXPECT_EQ(buyer.child("NrKlienta").empty(), std::string(number).empty()) << "no empty element";
  }
  EXPECT_EQ(a.Get("/api/v1/invoice/" + id).json["data"]["c_customer_number"], "K/0042");
  HttpResult print = Get(server.Port(), "/invoice/" + id + "/print");
  ASSERT_EQ(print.status, 200);
  EXPECT_NE(print.body.find("Nr klienta: K/0042"), std::string::npos);
  EXPECT_EQ(Get(server.Port(), "/invoice/" + plainId + "/print").body.find("Nr klienta"), std::string::npos);
}

TEST(InvoiceKsef, AnInvoiceForAPeriodStatesThePeriodInsteadOfTheSaleDate) {
  TestServer server;
  const Api a(server.Port());
  // A period needs both ends in the right order. With one end given, the error names the missing
  // one; with the ends reversed, it names the end date.
  const std::pair<json, const char*> refused[] = {
      {{{"period_from", "2026-02-01"}}, "Invoice.PeriodTo"},
      {{{"period_to", "2026-02-28"}}, "Invoice.PeriodFrom"},
      {{{"period_from", "2026-03-01"}, {"period_to", "2026-02-28"}}, "Invoice.PeriodTo"},
  };
  for (const auto& [period, field] : refused) {
    json invoice = invoiceJson("FV/P/0");
    invoice.update(period);
    // These go through POST, unlike the other invoices of this file's tests, because the answer to
    // the request is what is checked.
    ApiResult res = a.Post("/api/v1/invoice", invoice);
    ASSERT_EQ(res.status, 400) << period.dump() << res.text;
    EXPECT_EQ(res.json["errors"][0]["field"], field) << period.dump();
    EXPECT_EQ(res.json["errors"][0]["validation"], "period") << period.dump();
  }
  EXPECT_EQ(a.Get("/api/v1/invoice?year=2026").json["data"].size(), 0u) << "nothing kept";

  json invoice = invoiceJson("FV/P/1");
  // The base sale date of 2026-03-06 is still sent along with the period. The document and the
  // print must nevertheless leave it out and show the period.
  invoice.update(
      {{"period_from", "2026-02-01"}, {"period_to", "2026-02-28"}, {"invoice_date", "2026-02-28"}});
  ApiResult created = a.Post("/api/v1/invoice", invoice);
  ASSERT_EQ(created.status, 200) << created.text;
  const std::string id = std::to_string(created.json["data"]["ID"].get<uint64_t>());
  const json stored = a.Get("/api/v1/invoice/" + id).json["data"];
  EXPECT_EQ(stored["period_from"], "2026-02-01");
  EXPECT_EQ(stored["period_to"], "2026-02-28");

  HttpResult answer = Get(server.Port(), "/api/v1/invoice/" + id + "/ksef");
  ASSERT_EQ(answer.status, 200) << answer.body;
  SchemaVerdict verdict = ValidateKsef(answer.body);
  EXPECT_TRUE(verdict.valid) << verdict.output << "\n" << answer.body;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(answer.body.c_str()));
  pugi::xml_node fa = doc.document_element().child("Fa");
  // The schema check would not notice a sale date that was written in place of the period, so both
  // the absence of P_6 and the two ends of OkresFa are checked.
  EXPECT_TRUE(fa.child("P_6").empty());
  EXPECT_EQ(std::string(fa.child("OkresFa").child_value("P_6_Od")), "2026-02-01");
  EXPECT_EQ(std::string(fa.child("OkresFa").child_value("P_6_Do")), "2026-02-28");

  HttpResult print = Get(server.Port(), "/invoice/" + id + "/print");
  ASSERT_EQ(print.status, 200);
  // The print writes the day without a leading zero, 1.02.2026, and puts an en dash between the
  // dates.
  EXPECT_NE(print.body.find("Okres sprzedaży: 1.02.2026 – 28.02.2026"), std::string::npos);
  EXPECT_EQ(print.body.find("Data sprzedaży"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::testing
