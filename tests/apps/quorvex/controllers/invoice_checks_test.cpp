// What the program refuses when an invoice is saved (400 with the field), beyond the form's own rules:
// NIPs whose check digit is wrong, control characters, days to pay that are not a number of days.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

struct SaveCase {
  const char* name;
  json changes;       // merged into a valid invoice
  std::string field;  // the field refused, "" when the invoice is accepted
  std::string validation;
};

std::vector<SaveCase> saveCases() {
  return {
      {"a seller NIP with a wrong check digit", {{"me_nip", "5260250275"}}, "Invoice.MeNip", "nip"},
      {"a buyer NIP with a wrong check digit", {{"c_nip", "7251801127"}}, "Invoice.CNip", "buyer_nip"},
      {"a buyer NIP with prefix and dashes, wrong",
       {{"c_nip", "PL 725-18-01-127"}},
       "Invoice.CNip",
       "buyer_nip"},
      {"a buyer NIP of nine digits", {{"c_nip", "725180112"}}, "Invoice.CNip", "buyer_nip"},
      {"an EU VAT number of the wrong form",
       {{"c_country", "DE"}, {"c_nip", "DE 12345678901234"}},
       "Invoice.CNip",
       "buyer_nip"},
      {"a DEL in the buyer's name", {{"c_name", "Firma\x7F"}}, "Invoice.CName", "printable"},
      {"a C1 control in the buyer's name",
       {{"c_name", "Firma\u0085 Sp. z o.o."}},
       "Invoice.CName",
       "printable"},
      {"U+009F in the town", {{"c_town", "Łódź\u009F"}}, "Invoice.CTown", "printable"},
      {"a control character in a line",
       {{"items", json::array({SampleLine("Kawa\x01")})}},
       "Invoice.Items[0].ProductName",
       "printable"},
      {"a line break in a one-line field",
       {{"c_address_1", "Polna 1\nm. 2"}},
       "Invoice.CAddress1",
       "printable"},
      {"a tab in the seller's name", {{"me_name", "Seller\tSA"}}, "Invoice.MeName", "printable"},
      {"a control character in the annotation",
       {{"annotation", "Uwagi\x1B[0m"}},
       "Invoice.Annotation",
       "printable"},
      {"empty days to pay", {{"due_payment_days", ""}}, "Invoice.DuePaymentDays", "numeric"},
      {"days to pay that are not a number",
       {{"due_payment_days", "abc"}},
       "Invoice.DuePaymentDays",
       "numeric"},
      {"negative days to pay", {{"due_payment_days", "-3"}}, "Invoice.DuePaymentDays", "payment_days"},
      {"days to pay beyond a year", {{"due_payment_days", "400"}}, "Invoice.DuePaymentDays", "payment_days"},
      {"an unknown kind of exemption basis",
       {{"exemption_kind", "D"}},
       "Invoice.ExemptionKind",
       "exemption_kind"},
      // Accepted:
      {"right NIPs typed with a prefix and dashes",
       {{"me_nip", "PL 526-025-02-74"}, {"c_nip", "725-18-01-126"}},
       "",
       ""},
      {"no buyer NIP (a consumer)", {{"c_nip", ""}}, "", ""},
      {"an EU VAT number", {{"c_country", "DE"}, {"c_nip", "DE123456789"}}, "", ""},
      {"an EU VAT number without its prefix", {{"c_country", "FR"}, {"c_nip", "12 345 678 901"}}, "", ""},
      {"another foreign identifier", {{"c_country", "US"}, {"c_nip", "EIN 12-3456789"}}, "", ""},
      {"split payment and a basis of the directive",
       {{"split_payment", true}, {"exemption_kind", "B"}, {"exemption_basis", "art. 135 ust. 1 lit. g"}},
       "",
       ""},
      {"line breaks in the annotation", {{"annotation", "Dziękujemy.\r\nZapraszamy\tponownie."}}, "", ""},
      {"Polish and other letters", {{"c_name", "Żółć ĄĘ — «Ünïcödé» €"}}, "", ""},
  };
}

TEST(InvoiceEndpointsChecks, RefusesOnSaveWithTheFieldAndAcceptsWhatIsRight) {
  TestServer server;
  const Api a(server.Port());
  int n = 0;
  for (const SaveCase& c : saveCases()) {
    json invoice = SampleInvoice("C/" + std::to_string(++n) + "/2025");
    invoice.merge_patch(c.changes);
    ApiResult created = a.Post("/api/v1/invoice", invoice);
    if (c.field.empty()) {
      EXPECT_EQ(created.status, 200) << c.name << ": " << created.text;
      continue;
    }
    EXPECT_EQ(created.status, 400) << c.name << ": " << created.text;
    EXPECT_EQ(created.json.value("errors", json::array()),
              json::array({{{"field", c.field}, {"validation", c.validation}, {"value", ""}}}))
        << c.name << ": " << created.text;
    // An update is refused alike.
    ApiResult stored = a.Post("/api/v1/invoice", SampleInvoice("U/" + std::to_string(n) + "/2025"));
    ASSERT_EQ(stored.status, 200) << stored.text;
    json changed = stored.json["data"];
    changed.merge_patch(c.changes);
    ApiResult updated = a.Post("/api/v1/invoice/" + std::to_string(changed["ID"].get<uint64_t>()), changed);
    EXPECT_EQ(updated.status, 400) << c.name << ": " << updated.text;
  }
}

}  // namespace
}  // namespace quorvex::testing
