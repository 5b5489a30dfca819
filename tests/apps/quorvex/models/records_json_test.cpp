/*
 * Checks how records turn into JSON and back: through nlohmann's conversions, through
 * storage::ReadRecordJson, which reads onto an existing record, and through AppendJson, which
 * writes text directly. The tests build a record or parse a body, convert it, and compare keys,
 * value types and the record that results. Refusals arrive as storage::JsonError with a member
 * path and a kind. The value types expected here are the exchange format itself, so changing one
 * changes what clients must send.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/payments.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/settings.h"
#include "platform/storage/record_json.h"
#include "platform/storage/record_json_text.h"

namespace quorvex::models {
namespace {

using nlohmann::json;

TEST(RecordJson, InvoiceTravelsWithItsLinesAndStringCarriedNumbers) {
  Invoice invoice;
  invoice.ID = 7;
  invoice.InvoiceVat = true;
  invoice.InvoiceDate = CustomDate::FromYMD(2025, 3, 5);
  invoice.InvoiceNumber = "1/2025";
  invoice.CAddress1 = "Polna 1";
  invoice.Total = money::Decimal::FromString("100.00");
  invoice.PaymentType = 2;
  InvoiceItem line;
  line.ID = 3;
  line.ProductName = "Śruba";
  line.Quantity = 1.5f;
  line.Price = money::Decimal::FromString("12.50");
  line.VatRate = 23;
  line.InvoiceID = 7;
  invoice.Items.push_back(line);

  // The ID travels as a JSON number, while amounts, quantities, rates and invoice_vat travel as
  // strings. Trailing zeros go, so "100.00" is written "100". An unset date or optional is written
  // as null, but the timestamps are left out altogether.
  json j = invoice;
  EXPECT_EQ(j["ID"], 7);
  EXPECT_EQ(j["invoice_vat"], "true");
  EXPECT_EQ(j["invoice_date"], "2025-03-05");
  EXPECT_TRUE(j["sell_date"].is_null());
  EXPECT_EQ(j["c_address_1"], "Polna 1");
  EXPECT_EQ(j["total"], "100");
  EXPECT_EQ(j["payment_type"], "2");
  EXPECT_TRUE(j["due_payment_days"].is_null());
  EXPECT_FALSE(j.contains("created_at") || j.contains("CreatedAt") || j.contains("deleted_at"));
  ASSERT_EQ(j["items"].size(), 1u);
  const json& item = j["items"][0];
  EXPECT_EQ(item["ID"], 3);
  EXPECT_EQ(item["quantity"], "1.5");
  EXPECT_EQ(item["price"], "12.5");
  EXPECT_EQ(item["vat_rate"], "23");
  EXPECT_EQ(item["zw"], false);
  EXPECT_FALSE(item.contains("invoice_id") || item.contains("InvoiceID"));

  Invoice back = j.get<Invoice>();
  // Compared as JSON and not field by field, because InvoiceID was set to 7 but is not written, so
  // it does not come back.
  EXPECT_EQ(json(back), j);
}

// Long lists are written as text straight from the records; what a client reads must be what the
// JSON tree gives, whatever the texts hold.
TEST(RecordJson, TextFormReadsAsTheTreeForm) {
  const std::string texts[] = {
      "",
      "Zakład \"Pod Różą\" & syn <b>",
      "back\\slash / tab\t new\nline \r\b\f",
      std::string("control \x01 \x1f del \x7f", 25),
      "\xc5\x81\xc3\xb3"
      "d\xc5\xba \xe2\x82\xac \xf0\x9f\x98\x80",  // Łódź € and an emoji
      "broken \xc5 UTF-8 \xff\xfe from an earlier version",
      "surrogate \xed\xa0\x80 and overlong \xc0\xaf",
  };
  for (const std::string& text : texts) {
    Invoice invoice;
    invoice.ID = 12;
    invoice.InvoiceVat = true;
    invoice.InvoiceDate = CustomDate::FromYMD(2025, 3, 5);
    invoice.InvoiceNumber = text;
    invoice.CName = text;
    invoice.Total = money::Decimal::FromString("1234.5");
    invoice.PaymentType = 2;
    invoice.DuePaymentDays = 14;
    InvoiceItem line;
    line.ID = 3;
    line.ProductName = text;
    line.Quantity = 1234.5678;
    line.Price = money::Decimal::FromString("0.01");
    line.VatRate = 23;
    invoice.Items.push_back(line);
    line.VatRate.reset();
    line.Zw = true;
    line.Quantity = 0.333;
    invoice.Items.push_back(line);

    std::string out;
    AppendJson(out, invoice, Today());
    // Without the replace handler dump throws on invalid UTF-8. With it bad bytes become U+FFFD,
    // so AppendJson has to substitute in the same places and equally often to compare equal.
    const json tree = json::parse(json(invoice).dump(-1, ' ', false, json::error_handler_t::replace));
    const json fromText = json::parse(out);  // throws on text that is not JSON
    EXPECT_EQ(fromText, tree) << out;
  }
}

TEST(RecordJson, EmptyInvoiceStillCarriesAnItemsList) { EXPECT_EQ(json(Invoice{})["items"], json::array()); }

TEST(RecordJson, ReadsStringCarriedLiteralsAndRefusesBareOnes) {
  auto line = json::parse(R"({"product_name":"Nit","quantity":"2","price":12.5,"vat_rate":"8.5"})")
                  .get<InvoiceItem>();
  EXPECT_EQ(line.Quantity, 2.0f);
  EXPECT_EQ(line.Price.String(), "12.5");
  EXPECT_EQ(line.VatRate, 8.5f);

  // Each body has one fault, so nothing else can explain its refusal. Strictness goes both ways:
  // quantity must be a string, but ID and zw must not. "1e400" has the form of a number but lies
  // beyond the range of a double.
  const char* refused[] = {
      R"({"quantity":2})",
      R"({"quantity":""})",
      R"({"quantity":"two"})",
      R"({"quantity":" 2"})",
      R"({"quantity":"1e400"})",
      R"({"vat_rate":true})",
      R"({"zw":"true"})",
      R"({"product_name":5})",
      R"({"price":"12,5"})",
      R"({"price":true})",
      R"({"ID":-1})",
      R"({"ID":"3"})",
      R"([1,2])",
  };
  for (const char* body : refused) {
    EXPECT_THROW(json::parse(body).get<InvoiceItem>(), storage::JsonError) << body;
  }
  // The flag works the other way round from zw: invoice_vat wants the string "true" and refuses
  // the bare boolean. payment_type must be a whole number in a string, so both 1 and "1.5" fail.
  const char* refusedInvoice[] = {
      R"({"invoice_vat":true})",   R"({"invoice_vat":"yes"})",    R"({"payment_type":1})",
      R"({"payment_type":"1.5"})", R"({"due_payment_days":"x"})", R"({"invoice_date":5})",
      R"({"items":{}})",
  };
  for (const char* body : refusedInvoice) {
    EXPECT_THROW(json::parse(body).get<Invoice>(), storage::JsonError) << body;
  }
}

TEST(RecordJson, ARefusalNamesTheFieldThatDidNotDecodeAndWhatItWanted) {
  // Field is a path of C++ member names, not JSON keys, with list positions counted from zero: the
  // first line reads "1", the second fails on "2,5", which gives Items[1].Quantity. Kind is "type"
  // for a wrong JSON type and "numeric" for a string that holds no usable number.
  const struct {
    const char* body;
    const char* field;
    const char* kind;
  } cases[] = {
      {R"({"items":[{"quantity":"1"},{"quantity":"2,5"}]})", "Items[1].Quantity", "numeric"},
      {R"({"items":[{"price":"12,50"}]})", "Items[0].Price", "numeric"},
      {R"({"items":[{"vat_rate":"1e400"}]})", "Items[0].VatRate", "numeric"},
      {R"({"items":[{"zw":"yes"}]})", "Items[0].Zw", "type"},
      {R"({"items":{}})", "Items", "type"},
      {R"({"payment_type":"x"})", "PaymentType", "numeric"},
      {R"({"c_name":5})", "CName", "type"},
  };
  for (const auto& c : cases) {
    try {
      json::parse(c.body).get<Invoice>();
      ADD_FAILURE() << c.body;
    } catch (const storage::JsonError& e) {
      EXPECT_EQ(e.Field(), c.field) << c.body;
      EXPECT_EQ(e.Kind(), c.kind) << c.body;
    }
  }
}

TEST(RecordJson, NullLeavesFieldsAbsentOrUnchanged) {
  Invoice invoice =
      json::parse(R"({"invoice_vat":"false","due_payment_days":"14","c_name":"ACME"})").get<Invoice>();
  ASSERT_TRUE(invoice.InvoiceVat.has_value());
  EXPECT_FALSE(*invoice.InvoiceVat);
  EXPECT_EQ(invoice.DuePaymentDays, 14);
  // Reads onto the record filled above, which get cannot do, since it returns a fresh one. Null
  // empties the two optionals but leaves the string "ACME" as it was.
  storage::ReadRecordJson(
      json::parse(R"({"invoice_vat":null,"due_payment_days":null,"c_name":null,"total":null})"), invoice);
  EXPECT_FALSE(invoice.InvoiceVat.has_value());
  EXPECT_FALSE(invoice.DuePaymentDays.has_value());
  EXPECT_EQ(invoice.CName, "ACME");
  EXPECT_FALSE(invoice.Total.IsSet());
}

TEST(RecordJson, KeysFollowTheTablesAndMatchWithoutCase) {
  // Keys need not resemble member names: feature_language fills Language. ADDRESS_2 and id show
  // that case is ignored when reading.
  Settings settings =
      json::parse(R"({"feature_language":"en","address_1":"A","ADDRESS_2":"B","id":4})").get<Settings>();
  EXPECT_EQ(settings.Language, "en");
  EXPECT_EQ(settings.Address1, "A");
  EXPECT_EQ(settings.Address2, "B");
  EXPECT_EQ(settings.ID, 4u);
  json out = settings;
  EXPECT_EQ(out["feature_language"], "en");
  EXPECT_TRUE(out["feature_vat"].is_null());

  Customer customer = json::parse(R"({"name":"Jan","active":true})").get<Customer>();
  EXPECT_FALSE(customer.Active);  // never exchanged
  EXPECT_FALSE(json(customer).contains("active"));

  Product product = json::parse(R"({"name":"Nit","price":"0","vat_rate":"23","zw":true})").get<Product>();
  EXPECT_TRUE(product.Price.IsSet());
  EXPECT_TRUE(product.Zw);
  EXPECT_EQ(json(product)["vat_rate"], "23");
}

TEST(RecordJson, UnreadableDateIsRefusedNamingTheFieldAndEmptyIsNoDate) {
  // A date must be exactly YYYY-MM-DD and exist in the calendar, so no padding, another order, 30
  // February, month 13, a leading blank, all zeros and a five-digit year each fail.
  for (const char* text :
       {"2025-3-5", "05.03.2025", "2025-02-30", "2025-13-01", " 2025-03-05", "0000-00-00", "10000-01-01"}) {
    Invoice invoice;
    invoice.SellDate = CustomDate::FromYMD(2024, 1, 2);
    json body = {{"sell_date", text}};
    try {
      storage::ReadRecordJson(body, invoice);
      ADD_FAILURE() << text << " was read";
    } catch (const storage::JsonError& e) {
      EXPECT_EQ(e.Field(), "SellDate") << text;
      EXPECT_EQ(e.Kind(), "date") << text;
    }
  }
  Invoice invoice;
  // A date is put in first so that the empty string is seen to clear it, not merely to leave an
  // unset field alone.
  invoice.SellDate = CustomDate::FromYMD(2024, 1, 2);
  storage::ReadRecordJson(json{{"sell_date", ""}}, invoice);
  EXPECT_FALSE(invoice.SellDate.IsSet());
}

}  // namespace
}  // namespace quorvex::models
