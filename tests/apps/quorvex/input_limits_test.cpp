// Bodies that once crashed the server or stored values that broke the lists afterwards: each is
// refused with 400 and a field message, nothing is written, and a row that cannot be read (written by
// hand into the file) is left out of its list and named, also after a restart.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "support/api_client.h"
#include "support/serve_process.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

std::string deepBody(int levels) {
  return R"({"name": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

std::size_t listSize(const Api& api, const std::string& group) {
  const ApiResult res = api.Get("/api/v1/" + group);
  EXPECT_EQ(res.status, 200) << group << " " << res.text.substr(0, 300);
  return res.json.is_object() && res.json["data"].is_array() ? res.json["data"].size() : 0;
}

class InputLimits : public ::testing::Test {
 protected:
  TestServer server_;
  Api api_{server_.Port()};
};

TEST_F(InputLimits, DeepBodyIsRefusedAndTheServerLives) {
  for (const char* group : {"product", "customer", "invoice", "settings/1"}) {
    const ApiResult res = api_.PostRaw(std::string("/api/v1/") + group, "application/json", deepBody(50000));
    EXPECT_EQ(res.status, 400) << group << " " << res.text.substr(0, 300);
    ASSERT_TRUE(res.json.is_object()) << res.text.substr(0, 300);
    EXPECT_EQ(res.json["message"], "data validation error");
    EXPECT_EQ(res.json["errors"][0]["validation"], "depth") << res.text;
  }
  // 64 levels are still read (and refused only as the wrong kind of value for a name).
  const ApiResult shallow = api_.PostRaw("/api/v1/product", "application/json", deepBody(63));
  EXPECT_EQ(shallow.status, 400);
  EXPECT_EQ(shallow.json["errors"][0]["field"], "Product.Name") << shallow.text;
  EXPECT_EQ(api_.Get("/api/healthchecker").status, 200);
  EXPECT_EQ(listSize(api_, "product"), 0u);
}

TEST_F(InputLimits, PoisonValuesAreRefusedWithTheirFieldAndNothingIsWritten) {
  const json product = {{"name", "Śruba"}, {"unit", "szt"}, {"price", "10"}, {"vat_rate", "23"}};
  auto line = [](const std::string& key, const json& value) {
    json invoice = SampleInvoice("P/1/2025");
    invoice["items"][0][key] = value;
    return invoice;
  };
  auto invoiceWith = [](const std::string& key, const json& value) {
    json invoice = SampleInvoice("P/2/2025");
    invoice[key] = value;
    return invoice;
  };
  struct Case {
    std::string group;
    std::string body;  // raw JSON, so that numbers beyond a double and bad bytes go out as written
    std::string field;
    std::string validation;
  };
  auto with = [](json record, const std::string& key, const std::string& raw) {
    record[key] = "@@";
    std::string text = record.dump();
    return text.replace(text.find("\"@@\""), 4, raw);
  };
  const Case cases[] = {
      {"product", with(product, "price", R"("1e400")"), "Product.Price", "numeric"},
      {"product", with(product, "price", "1e400"), "Product", "json"},  // beyond a double: not read as JSON
      {"product", with(product, "price", "9e307"), "Product.Price", "numeric"},
      {"product", with(product, "price", R"("1e-999999999")"), "Product.Price", "numeric"},
      {"product", with(product, "price", R"("1e999999999")"), "Product.Price", "numeric"},
      {"product", with(product, "price", R"("inf")"), "Product.Price", "numeric"},
      {"product", with(product, "price", R"("NaN")"), "Product.Price", "numeric"},
      {"product", with(product, "vat_rate", R"("inf")"), "Product.VatRate", "numeric"},
      {"product", with(product, "vat_rate", R"("1e39")"), "Product.VatRate", "numeric"},
      {"product", with(product, "name", "\"\xC3\x28\""), "Product", "utf8"},
      {"invoice", line("price", "9e307").dump(), "Invoice.Items[0].Price", "numeric"},
      {"invoice", line("quantity", "1e300").dump(), "Invoice.Items[0].Quantity", "numeric"},
      {"invoice", line("quantity", "nan").dump(), "Invoice.Items[0].Quantity", "numeric"},
      {"invoice", invoiceWith("invoice_date", "9999-12-31").dump(), "Invoice.InvoiceDate", "date"},
      {"invoice", invoiceWith("invoice_date", "1899-12-31").dump(), "Invoice.InvoiceDate", "date"},
      {"invoice", invoiceWith("sell_date", "2100-01-01").dump(), "Invoice.SellDate", "date"},
  };
  for (const Case& c : cases) {
    const ApiResult res = api_.PostRaw("/api/v1/" + c.group, "application/json", c.body);
    EXPECT_EQ(res.status, 400) << c.body << " → " << res.text.substr(0, 300);
    if (!res.json.is_object() || !res.json["errors"].is_array()) continue;
    EXPECT_EQ(res.json["errors"][0]["field"], c.field) << c.body;
    EXPECT_EQ(res.json["errors"][0]["validation"], c.validation) << c.body;
  }
  EXPECT_EQ(listSize(api_, "product"), 0u);
  EXPECT_EQ(listSize(api_, "invoice"), 0u);
  // The edges of the ranges are accepted.
  EXPECT_EQ(api_.Post("/api/v1/invoice", SampleInvoice("E/1/2099", "2099-12-31")).status, 200);
  EXPECT_EQ(api_.Post("/api/v1/invoice", SampleInvoice("E/1/1900", "1900-01-01")).status, 200);
}

TEST_F(InputLimits, InvalidUtf8InFormBodiesWritesNothing) {
  const std::string boundary = "XyZ";
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nKlient \xFF\xFE\r\n--XyZ--\r\n";
  const std::pair<std::string, std::string> bodies[] = {
      {"application/x-www-form-urlencoded", "name=Klient%20%FF%FE&nip=5260250274"},
      {"application/x-www-form-urlencoded", "name=Klient%C3%28"},
      {"multipart/form-data; boundary=" + boundary, multipart},
      {"application/xml", "<customer><name>Klient \xFF</name></customer>"},
  };
  for (const auto& [type, body] : bodies) {
    const ApiResult res = api_.PostRaw("/api/v1/customer", type, body);
    EXPECT_EQ(res.status, 400) << type << " " << res.text.substr(0, 300);
    EXPECT_EQ(res.json["errors"][0]["validation"], "utf8") << res.text;
  }
  EXPECT_EQ(listSize(api_, "customer"), 0u);
  // The same form with valid text is written.
  EXPECT_EQ(api_.PostRaw("/api/v1/customer", "application/x-www-form-urlencoded",
                         "name=Klient%20%C5%81%C3%B3d%C5%BA")
                .status,
            200);
  EXPECT_EQ(listSize(api_, "customer"), 1u);
}

// Rows made unreadable behind the program's back: a non-finite price, text that is not UTF-8, a date
// that cannot be. The lists answer the other rows and name these, before and after a restart.
TEST(UnreadableRows, ListsAnswerTheOthersAndNameTheBadRecords) {
  TempDir home;
  // Saving an invoice also stores its customer and products: the lists hold more than was created.
  std::map<std::string, std::size_t> stored;
  auto expectLists = [&stored](const Api& api, const std::string& when) {
    SCOPED_TRACE(when);
    const std::pair<std::string, std::string> lists[] = {
        {"product", "products"}, {"customer", "customers"}, {"invoice", "invoices"}};
    for (const auto& [group, table] : lists) {
      const ApiResult res = api.Get("/api/v1/" + group);
      ASSERT_EQ(res.status, 200) << group << " " << res.text.substr(0, 300);
      EXPECT_EQ(res.json["data"].size(), stored[group] - 1) << group << " " << res.text.substr(0, 500);
      ASSERT_EQ(res.json["unreadable"].size(), 1u) << group << " " << res.text.substr(0, 500);
      EXPECT_EQ(res.json["unreadable"][0]["table"], table);
      EXPECT_EQ(res.json["unreadable"][0]["id"], 1) << group;
    }
  };
  {
    ServeProcess server(home.Path());
    Api api(server.Port());
    for (int i = 1; i <= 2; ++i) {
      api.Create("product", {{"name", "Produkt " + std::to_string(i)}, {"unit", "szt"}, {"price", "10"}});
      api.Create("customer", {{"name", "Klient " + std::to_string(i)}});
      api.Create("invoice", SampleInvoice("U/" + std::to_string(i) + "/2025"));
    }
    for (const char* group : {"product", "customer", "invoice"}) stored[group] = listSize(api, group);
    {
      SQLite::Database raw((home.Path() / ".Quorvex" / "production.db").string(), SQLite::OPEN_READWRITE,
                           5000);
      raw.exec("UPDATE products SET price = 9e999 WHERE id = 1");
      raw.exec("UPDATE customers SET name = CAST(X'4B6CFF' AS TEXT) WHERE id = 1");
      raw.exec("UPDATE invoice_items SET price = -9e999 WHERE invoice_id = 1");
    }
    expectLists(api, "after the rows were spoilt");
    server.Stop();
  }
  ServeProcess again(home.Path());
  expectLists(Api(again.Port()), "after a restart");
}

}  // namespace
}  // namespace quorvex::testing
