// The limits every record keeps when it is saved: lengths of the e-invoice schema (256 characters for
// names and numbers, 512 for address lines, 3,500 for free text), the same character rules for every
// record (no control characters but tabs and line breaks in the annotation, no bidirectional
// overrides), known payment types, the VAT rates of the law, and a line at least on an invoice. Rows
// stored before the rules still load; the rules apply when they are saved.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// Runs a table of good and bad records through the HTTP API: a valid record is built, one case's
// changes are merged into it, it is posted, and the answer is compared with the exact error the
// case names. For a refusal, the route is read before and after the post, so a write that slipped
// through shows as a difference. A second test puts values outside the limits into the file with
// raw SQL, reads them through the API and posts them back unchanged. The cases share one server
// and database, so what an accepted case saves stays there for the following ones.
std::string letters(std::size_t count) {
  std::string text;
  // letters(256) is 128 + 2 * 128 = 384 bytes, so a limit counted in bytes would refuse the
  // 256-character names that must be accepted.
  for (std::size_t i = 0; i < count; ++i) text += i % 2 ? "ż" : "a";  // two-byte letters count once
  return text;
}

const std::string kOverride = "\u202E";  // RIGHT-TO-LEFT OVERRIDE
const std::string kIsolate = "\u2067";   // RIGHT-TO-LEFT ISOLATE

// An empty field means the record must be saved. Otherwise the answer must hold exactly one error,
// with this field, rule and value.
struct LimitCase {
  const char* name;
  std::string route;  // "invoice", "customer", "product", "settings/1"
  // Merged as a JSON merge patch: a key given here replaces the whole value in the record unless
  // both are objects, and a null removes the key.
  json changes;       // merged into a valid record
  std::string field;  // "" when accepted
  std::string validation;
  // The parameter of the rule as the API answers it, such as "256" for max, not the value that was
  // sent. Rules without a parameter answer an empty string.
  std::string value = "";
};

// The counter keeps invoice numbers and names distinct within the shared database. The settings
// start from an empty object, so their request carries the case's change alone.
json validRecord(const std::string& route, int n) {
  if (route == "invoice") return SampleInvoice("L/" + std::to_string(n) + "/2025");
  if (route == "customer") return {{"name", "Klient " + std::to_string(n)}};
  if (route == "product") return {{"name", "Produkt " + std::to_string(n)}, {"unit", "szt"}, {"price", "10"}};
  return json::object();
}

// A merge patch replaces arrays whole, so a case cannot change one key of a line in place: the
// complete line is built here and sent as the new items. A null is applied to the line too, so the
// exempt case sends a line with no vat_rate at all.
json lineWith(const json& changes) {
  json line = SampleLine("Śruba");
  line.merge_patch(changes);
  return json::array({line});
}

// Limits are tested on both sides where it matters: 256 characters pass and 257 fail. The
// annotation in lines is 3000 + 2 + 498 = 3,500 characters, so the line break and the tab count
// towards the limit. Strings with a NUL give their length, because std::string made from a bare
// literal would stop at the NUL and the case would test nothing.
std::vector<LimitCase> cases() {
  return {
      {"payment type -1", "invoice", {{"payment_type", "-1"}}, "Invoice.PaymentType", "payment_type"},
      {"payment type 4", "invoice", {{"payment_type", "4"}}, "Invoice.PaymentType", "payment_type"},
      {"payment type 3", "invoice", {{"payment_type", "3"}}, "", ""},
      {"VAT rate 99",
       "invoice",
       {{"items", lineWith({{"vat_rate", "99"}})}},
       "Invoice.Items[0].VatRate",
       "vat_rate"},
      {"VAT rate 8.5",
       "invoice",
       {{"items", lineWith({{"vat_rate", "8.5"}})}},
       "Invoice.Items[0].VatRate",
       "vat_rate"},
      {"VAT rate 100",
       "invoice",
       {{"items", lineWith({{"vat_rate", "100"}})}},
       "Invoice.Items[0].VatRate",
       "vat_rate"},
      {"VAT rate 22 (historic)", "invoice", {{"items", lineWith({{"vat_rate", "22"}})}}, "", ""},
      {"VAT rate 4", "invoice", {{"items", lineWith({{"vat_rate", "4.00"}})}}, "", ""},
      {"VAT rate 5", "invoice", {{"items", lineWith({{"vat_rate", "5"}})}}, "", ""},
      {"exempt line", "invoice", {{"items", lineWith({{"zw", true}, {"vat_rate", nullptr}})}}, "", ""},
      {"no lines", "invoice", {{"items", json::array()}}, "Invoice.Items", "min", "1"},
      {"number of 257 characters",
       "invoice",
       {{"invoice_number", letters(257)}},
       "Invoice.InvoiceNumber",
       "max",
       "256"},
      {"number of 256 characters", "invoice", {{"invoice_number", letters(256)}}, "", ""},
      {"buyer's name of 1 MiB",
       "invoice",
       {{"c_name", std::string(1 << 20, 'N')}},
       "Invoice.CName",
       "max",
       "256"},
      {"address line of 513", "invoice", {{"c_address_1", letters(513)}}, "Invoice.CAddress1", "max", "512"},
      {"address line of 512", "invoice", {{"me_address_2", letters(512)}}, "", ""},
      {"annotation of 3,501",
       "invoice",
       {{"annotation", letters(3501)}},
       "Invoice.Annotation",
       "max",
       "3500"},
      {"annotation of 3,500 in lines",
       "invoice",
       {{"annotation", letters(3000) + "\n\t" + letters(498)}},
       "",
       ""},
      {"line's name of 257",
       "invoice",
       {{"items", lineWith({{"product_name", letters(257)}})}},
       "Invoice.Items[0].ProductName",
       "max",
       "256"},
      {"override in the buyer's name",
       "invoice",
       {{"c_name", "Firma " + kOverride + "gpj.exe"}},
       "Invoice.CName",
       "printable"},
      {"isolate in the annotation",
       "invoice",
       {{"annotation", "Uwagi " + kIsolate}},
       "Invoice.Annotation",
       "printable"},
      {"NUL in a customer",
       "customer",
       {{"name", std::string("Klient\0X", 8)}},
       "Customer.Name",
       "printable"},
      {"ESC in a customer's town", "customer", {{"town", "Łódź\x1B[31m"}}, "Customer.Town", "printable"},
      {"line break in a customer's name",
       "customer",
       {{"name", "Klient\nDrugi"}},
       "Customer.Name",
       "printable"},
      {"override in a customer",
       "customer",
       {{"address_1", kOverride + "Polna"}},
       "Customer.Address1",
       "printable"},
      {"customer's name of 257", "customer", {{"name", letters(257)}}, "Customer.Name", "max", "256"},
      {"customer's address of 512", "customer", {{"address_1", letters(512)}}, "", ""},
      {"ESC in a product", "product", {{"name", "Produkt\x1B"}}, "Product.Name", "printable"},
      {"C1 control in a product's unit", "product", {{"unit", "szt\u0085"}}, "Product.Unit", "printable"},
      {"override in a product", "product", {{"name", "Produkt " + kOverride}}, "Product.Name", "printable"},
      {"NUL in the settings",
       "settings/1",
       {{"name", std::string("Firma\0", 6)}},
       "Settings.Name",
       "printable"},
      {"ESC in the settings' town", "settings/1", {{"town", "Kraków\x1B"}}, "Settings.Town", "printable"},
      {"override in the settings",
       "settings/1",
       {{"invoice_town", kOverride + "Kraków"}},
       "Settings.InvoiceTown",
       "printable"},
      {"settings' name of 257", "settings/1", {{"name", letters(257)}}, "Settings.Name", "max", "256"},
      {"settings' exemption basis of 3,501",
       "settings/1",
       {{"exemption_basis", letters(3501)}},
       "Settings.ExemptionBasis",
       "max",
       "3500"},
      {"settings' name of 256", "settings/1", {{"name", letters(256)}}, "", ""},
  };
}

TEST(InvoiceEndpointsLimits, EveryRecordIsHeldToTheSameLimitsWhenSaved) {
  TestServer server;
  const Api a(server.Port());
  int n = 0;
  for (const LimitCase& c : cases()) {
    // Raised for every case, whatever its route, so the third case posts invoice L/3/2025.
    json body = validRecord(c.route, ++n);
    body.merge_patch(c.changes);
    // Taken after the earlier cases have been saved, so the comparison below sees this post alone.
    // It is the list for most routes and the record itself for settings/1.
    const std::string before = a.Get("/api/v1/" + c.route).text;
    ApiResult res = a.Post("/api/v1/" + c.route, body);
    // An accepted case is checked by its status alone.
    if (c.field.empty()) {
      EXPECT_EQ(res.status, 200) << c.name << ": " << res.text.substr(0, 300);
      continue;
    }
    EXPECT_EQ(res.status, 400) << c.name << ": " << res.text.substr(0, 300);
    // The whole array is compared, so a second error for the same record fails the case as well as
    // a wrong one.
    EXPECT_EQ(res.json.value("errors", json::array()),
              json::array({{{"field", c.field}, {"validation", c.validation}, {"value", c.value}}}))
        << c.name << ": " << res.text.substr(0, 300);
    EXPECT_EQ(a.Get("/api/v1/" + c.route).text, before) << c.name << ": something was written";
  }
}

// The rows are first saved validly through the API, then changed underneath it, since the API
// would refuse these values.
TEST(InvoiceEndpointsLimits, RowsStoredBeforeTheRulesLoadAndAreHeldToThemWhenSaved) {
  TestServer server;
  const Api a(server.Port());
  const json customer = a.Create("customer", {{"name", "Klient"}});
  const json invoice = a.Create("invoice", SampleInvoice("S/1/2025"));
  // 602 characters that break two rules at once: too long, and with an ESC and an override in
  // them.
  const std::string longName = std::string(600, 'N') + "\x1B" + kOverride;
  {
    // The server has the same file open, so this second connection waits up to 5,000 ms for a
    // lock. The block closes it before the requests below.
    SQLite::Database raw((server.AppFolder() / "production.db").string(), SQLite::OPEN_READWRITE, 5000);
    SQLite::Statement c(raw, "UPDATE customers SET name = ? WHERE id = ?");
    c.bind(1, longName);
    c.bind(2, customer["ID"].get<int64_t>());
    c.exec();
    SQLite::Statement i(raw, "UPDATE invoices SET c_name = ?, payment_type = 7 WHERE id = ?");
    i.bind(1, longName);
    i.bind(2, invoice["ID"].get<int64_t>());
    i.exec();
    // Without a WHERE this reaches every stored line; they all belong to the one invoice made
    // above.
    raw.exec("UPDATE invoice_items SET vat_rate = 12.5");
  }
  const std::string customerPath = "/api/v1/customer/" + customer["ID"].dump();
  const std::string invoicePath = "/api/v1/invoice/" + invoice["ID"].dump();
  const json storedCustomer = a.Get(customerPath).json["data"];
  const json storedInvoice = a.Get(invoicePath).json["data"];
  EXPECT_EQ(storedCustomer["name"], longName);
  EXPECT_EQ(storedInvoice["c_name"], longName);
  // Stored as the integer 7, it is read as the string "7", the form in which it is posted back.
  EXPECT_EQ(storedInvoice["payment_type"], "7");
  EXPECT_EQ(a.Get("/api/v1/invoice").json["data"].size(), 1u);
  EXPECT_EQ(a.Get("/invoice/" + invoice["ID"].dump()).status, 200);

  ApiResult savedCustomer = a.Post(customerPath, storedCustomer);
  EXPECT_EQ(savedCustomer.status, 400) << savedCustomer.text.substr(0, 300);
  ApiResult savedInvoice = a.Post(invoicePath, storedInvoice);
  EXPECT_EQ(savedInvoice.status, 400) << savedInvoice.text.substr(0, 300);
  // A set, because the name breaks two rules and may be reported more than once; the order of the
  // errors does not matter either.
  std::set<std::string> fields;
  for (const auto& e : savedInvoice.json.value("errors", json::array())) fields.insert(e.value("field", ""));
  EXPECT_EQ(fields,
            (std::set<std::string>{"Invoice.CName", "Invoice.PaymentType", "Invoice.Items[0].VatRate"}))
      << savedInvoice.text.substr(0, 500);
  // The refused save must leave the old values as they were, neither cut nor replaced.
  EXPECT_EQ(a.Get(invoicePath).json["data"], storedInvoice);
}

}  // namespace
}  // namespace quorvex::testing
