// The generic record endpoints through real HTTP against a real database file: the envelope and status
// of every route kind, bodies of each content type, partial updates, soft deletion, sort and year
// refusals (attempted injection included), and the settings row with its reload hook.
#include <gtest/gtest.h>

#include "initializers/settings.h"
#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

// The whole answer is compared with this, so a 500 must not carry details of the database error.
const json kServerError = {{"error", {{"message", "Internal Server Error"}}}};

// One server and one database serve the whole suite, and records made by a test stay for those
// after it. Tests that count records therefore depend on the written order or pick out their own
// records by name.
class GenericEndpoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Built anew on each call from the server's port, so it is valid only between SetUpTestSuite and
  // TearDownTestSuite.
  static Api api() { return Api(server_->Port()); }
  static TestServer* server_;
};
TestServer* GenericEndpoints::server_ = nullptr;

// An empty table must give [] and not null, with or without a trailing slash. The invoice list has
// more around its data, and there the sum owed is the string "0" while the count is a number.
TEST_F(GenericEndpoints, EmptyListsAreEmptyArrays) {
  struct Case {
    const char* target;
    json expected;
  };
  const Case cases[] = {
      {"/api/v1/customer", {{"data", json::array()}}},
      {"/api/v1/customer/", {{"data", json::array()}}},
      {"/api/v1/product", {{"data", json::array()}}},
      {"/api/v1/product/unique", {{"data", json::array()}}},
      {"/api/v1/invoice",
       {{"years", json::array()},
        {"data", json::array()},
        {"owed", "0"},
        {"owed_by_currency", json::object()},
        {"count", 0}}},
      {"/api/v1/invoice-item", {{"data", json::array()}}},
  };
  // Runs first in this suite's fresh database (tests of a suite run in the order written).
  for (const auto& c : cases) {
    ApiResult res = api().Get(c.target);
    EXPECT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(res.contentType, "application/json") << c.target;
    EXPECT_EQ(res.json, c.expected) << c.target;
  }
}

// Needs a database without customers or products, since it expects exactly one customer and no
// product at the end. It must run before the tests that create more.
TEST_F(GenericEndpoints, EnvelopeAndStatusOfEachRouteKind) {
  const Api a = api();
  const json customer = a.Create("customer", {{"name", "Envelope Sp. z o.o."}, {"nip", "111"}});
  // The ID is a JSON number, so dump() gives bare digits that can go straight into a path.
  const std::string id = customer["ID"].dump();
  // The request sits in a function, so building the table sends nothing. The calls go out one by
  // one in the loop, and a check receives the answer of its own call.
  struct Case {
    const char* what;
    std::function<ApiResult()> call;
    int status;
    std::string contentType;
    std::function<void(const ApiResult&)> check;
  };
  // The underscore keeps the name apart from the type json, which the checks below still need.
  const std::string json_ = "application/json";
  const std::string text = "text/plain; charset=utf-8";
  const Case cases[] = {
      {"read one", [&] { return a.Get("/api/v1/customer/" + id); }, 200, json_,
       [&](const ApiResult& r) {
         // The record read back must equal the one answered at creation, field by field.
         EXPECT_EQ(r.json, (json{{"data", customer}}));
       }},
      {"read missing", [&] { return a.Get("/api/v1/customer/999999"); }, 404, text,
       [](const ApiResult& r) { EXPECT_EQ(r.text, "record not found"); }},
      {"read id with letters", [&] { return a.Get("/api/v1/customer/" + id + "abc"); }, 404, text,
       [](const ApiResult& r) { EXPECT_EQ(r.text, "record not found"); }},
      {"read id that is SQL", [&] { return a.Get("/api/v1/customer/1%20OR%201=1"); }, 404, text,
       [](const ApiResult& r) { EXPECT_EQ(r.text, "record not found"); }},
      {"list", [&] { return a.Get("/api/v1/customer"); }, 200, json_,
       [&](const ApiResult& r) { EXPECT_EQ(r.json["data"].size(), 1u); }},
      {"write with id that is not a number",
       [&] {
         // A bad id in a write is a 500 with the JSON error, while the same kind of id in a read
         // is a plain text 404.
         return a.Post("/api/v1/customer/abc", {{"name", "X"}});
       },
       500, json_, [](const ApiResult& r) { EXPECT_EQ(r.json, kServerError); }},
      {"write of an unsupported content type",
       [&] { return a.PostRaw("/api/v1/customer", "text/plain", "name=X"); }, 422, json_,
       [](const ApiResult& r) {
         EXPECT_EQ(r.json, (json{{"error", {{"message", "Unprocessable Entity"}}}}));
       }},
      {"write without content type", [&] { return a.PostRaw("/api/v1/customer", "", "{}"); }, 422, json_,
       [](const ApiResult&) {}},
      {"malformed JSON", [&] { return a.PostRaw("/api/v1/customer", "application/json", "{\"name\":"); }, 400,
       json_,
       [](const ApiResult& r) {
         EXPECT_EQ(r.json["message"], "data validation error");
         EXPECT_EQ(r.json["errors"][0]["field"], "Customer");
         EXPECT_EQ(r.json["errors"][0]["validation"], "json");
       }},
      {"a bare number where a string-carried one is due",
       [&] {
         // The rate is sent as the number 23, not the string "23". The price beside it is a string
         // and draws no complaint.
         return a.Post("/api/v1/product",
                       {{"name", "Bolt"}, {"unit", "szt"}, {"price", "1"}, {"vat_rate", 23}});
       },
       400, json_,
       [](const ApiResult& r) {
         // The inner double braces make "errors" an array holding one object. The value is
         // reported as empty, so the refused 23 is not repeated to the client.
         EXPECT_EQ(
             r.json,
             (json{{"message", "data validation error"},
                   {"errors", {{{"field", "Product.VatRate"}, {"validation", "numeric"}, {"value", ""}}}}}));
       }},
      {"a bare boolean where a string-carried one is due",
       [&] {
         // feature_vat travels as the string "true" or "false", unlike zw of a product or
         // natural_person of a customer, which are real booleans.
         return a.Post("/api/v1/settings/1", {{"feature_vat", true}});
       },
       400, json_,
       [](const ApiResult& r) { EXPECT_EQ(r.json["errors"][0]["field"], "Settings.FeatureVat") << r.text; }},
      {"validation failure", [&] { return a.Post("/api/v1/customer", json::object()); }, 400, json_,
       [](const ApiResult& r) { EXPECT_EQ(r.json["message"], "data validation error"); }},
      {"update of a missing record",
       [&] {
         // A write to an id that does not exist neither creates the record nor answers 404.
         return a.Post("/api/v1/customer/999999", {{"name", "X"}});
       },
       500, json_, [](const ApiResult& r) { EXPECT_EQ(r.json, kServerError); }},
      {"removal of a missing record", [&] { return a.Delete("/api/v1/customer/999999"); }, 500, json_,
       [](const ApiResult& r) { EXPECT_EQ(r.json, kServerError); }},
      {"removal without id", [&] { return a.Delete("/api/v1/customer"); }, 404, text,
       [](const ApiResult& r) { EXPECT_EQ(r.text, "does not exist"); }},
      {"settings row other than 1", [&] { return a.Get("/api/v1/settings/2"); }, 404, text,
       [](const ApiResult& r) { EXPECT_EQ(r.text, "does not exist"); }},
      {"settings without 1", [&] { return a.Get("/api/v1/settings"); }, 404, text, [](const ApiResult&) {}},
      {"health check", [&] { return a.Get("/api/healthchecker"); }, 200, json_,
       [](const ApiResult& r) {
         // The health check answers its two keys directly, without the "data" envelope of the
         // record routes.
         EXPECT_EQ(r.json, (json{{"status", "success"}, {"message", "Welcome"}}));
       }},
  };
  for (const auto& c : cases) {
    ApiResult res = c.call();
    EXPECT_EQ(res.status, c.status) << c.what << ": " << res.text;
    EXPECT_EQ(res.contentType, c.contentType) << c.what;
    c.check(res);
  }
  // None of the refused writes stored anything.
  EXPECT_EQ(a.Get("/api/v1/customer").json["data"].size(), 1u);
  // The refused product was valid apart from its rate, so a record here would mean that it was
  // stored before the check.
  EXPECT_EQ(a.Get("/api/v1/product").json["data"].size(), 0u);
}

// Fields left out of a create come back with their defaults, and 0 as the id in the path means a
// new record just as no id does.
TEST_F(GenericEndpoints, CreateTakesDefaultsAndIdZeroCreatesToo) {
  const Api a = api();
  const json product = a.Create("product", {{"name", "Washer"}, {"unit", "szt"}, {"price", "12.50"}});
  EXPECT_GT(product["ID"].get<int>(), 0);
  // Amounts come back as strings without trailing zeros, so "12.50" is read as "12.5".
  EXPECT_EQ(product["price"], "12.5");
  EXPECT_EQ(product["vat_rate"], "0");
  EXPECT_EQ(product["zw"], false);
  ApiResult viaZero = a.Post("/api/v1/product/0", {{"name", "Washer"}, {"unit", "kg"}, {"price", "3"}});
  ASSERT_EQ(viaZero.status, 200);
  // A greater ID shows that a second row was made and that the first product was not overwritten,
  // although both have the same name.
  EXPECT_GT(viaZero.json["data"]["ID"], product["ID"]);
  // Settings can be created like the other records, although only row 1 can be read through the
  // API.
  ApiResult settings = a.Post("/api/v1/settings", {{"name", "Second"}});
  ASSERT_EQ(settings.status, 200) << settings.text;
  EXPECT_EQ(settings.json["data"]["feature_language"], "pl");
  EXPECT_EQ(settings.json["data"]["feature_vat"], "true");
  EXPECT_EQ(settings.json["data"]["invoice_currency"], "PLN");
  // The cache always reads row 1, so a new row leaves it as it was.
  EXPECT_EQ((*initializers::CurrentSettings())["Name"], "Test");
}

// An empty string, false or a zero rate in an update counts as not given and leaves the stored
// value. The answer is the full record as stored, not the fields that were sent.
TEST_F(GenericEndpoints, UpdateWritesOnlyNonZeroFieldsAndAnswersTheStoredRecord) {
  const Api a = api();
  const json stored = a.Create("customer", {{"name", "Partial"},
                                            {"phone", "123"},
                                            {"natural_person", true},
                                            {"town", "Gdańsk"},
                                            {"email", "p@example.com"}});
  const std::string target = "/api/v1/customer/" + stored["ID"].dump();
  ApiResult res =
      a.Post(target, {{"name", "Partial 2"}, {"phone", ""}, {"natural_person", false}, {"ID", 424242}});
  ASSERT_EQ(res.status, 200) << res.text;
  // Only the name may differ from the first answer: phone "123" and natural_person true survive,
  // and the ID 424242 in the body is ignored in favour of the one in the path.
  json expected = stored;
  expected["name"] = "Partial 2";
  EXPECT_EQ(res.json["data"], expected);
  // Reading the record again proves that the answer to the update matches what was saved.
  EXPECT_EQ(a.Get(target).json["data"], expected);

  // Starts with values other than the defaults, so that a false or zero written by the update
  // would be noticed.
  const json product = a.Create(
      "product", {{"name", "Exempt"}, {"unit", "h"}, {"price", "100"}, {"zw", true}, {"vat_rate", "8"}});
  res = a.Post("/api/v1/product/" + product["ID"].dump(),
               {{"name", "Exempt"}, {"unit", "h"}, {"zw", false}, {"vat_rate", "0"}, {"price", "0"}});
  ASSERT_EQ(res.status, 200) << res.text;
  EXPECT_EQ(res.json["data"]["zw"], true);
  // "0" for the rate is taken as not given and 8 stays, while "0" for the price in the same
  // request is stored.
  EXPECT_EQ(res.json["data"]["vat_rate"], "8");
  EXPECT_EQ(res.json["data"]["price"], "0");  // a present amount is written even when zero
}

// After removal the record behaves like one that never existed: 404 on reading, 500 on a second
// removal or an update, and no entry in the list. An update does not bring it back.
TEST_F(GenericEndpoints, RemovalIsSoftAndFinal) {
  const Api a = api();
  const json c = a.Create("customer", {{"name", "Gone"}});
  const std::string target = "/api/v1/customer/" + c["ID"].dump();
  ApiResult removed = a.Delete(target);
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.json, (json{{"status", "ok"}}));
  EXPECT_EQ(a.Get(target).status, 404);
  EXPECT_EQ(a.Delete(target).status, 500);
  EXPECT_EQ(a.Post(target, {{"name", "Back"}}).status, 500);
  // Kept in a variable because the loop refers into its JSON. Looping over a["data"] of a
  // temporary result would, before C++23, leave a reference to a destroyed object.
  const ApiResult list = a.Get("/api/v1/customer");
  for (const auto& listed : list.json["data"]) EXPECT_NE(listed["ID"], c["ID"]);
}

// The same product is sent as JSON, as a URL-encoded form, as multipart and as XML, and one set of
// expected values holds for all four. Invoices with nested lines and unreadable bodies follow.
TEST_F(GenericEndpoints, BodiesOfEveryFormBindAlike) {
  const Api a = api();
  struct Case {
    const char* what;
    std::string contentType;
    std::string body;
  };
  // The spellings differ by format: the plus sign in the form stands for a space, and the
  // multipart body sends "on", as an HTML checkbox does, which must be read as true.
  const Case cases[] = {
      {"JSON", "application/json; charset=utf-8",
       R"({"name":"Bound JSON","unit":"m","price":"2.50","zw":true,"vat_rate":"8"})"},
      {"URL-encoded", "application/x-www-form-urlencoded",
       "name=Bound+JSON&unit=m&price=2.50&zw=true&vat_rate=8"},
      {"multipart", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nBound JSON\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"unit\"\r\n\r\nm\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"price\"\r\n\r\n2.50\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"zw\"\r\n\r\non\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"vat_rate\"\r\n\r\n8\r\n--XyZ--\r\n"},
      {"XML", "application/xml",
       "<product><name>Bound JSON</name><unit>m</unit><price>2.50</price><zw>true</zw><vat_rate>8</vat_rate>"
       "</product>"},
  };
  for (const auto& c : cases) {
    ApiResult res = a.PostRaw("/api/v1/product", c.contentType, c.body);
    // Stops at the first format that is refused, as the fields read below exist only in a
    // successful answer.
    ASSERT_EQ(res.status, 200) << c.what << ": " << res.text;
    // A copy that is not const, so that [] may be used on it freely without touching the answer.
    json data = res.json["data"];
    EXPECT_EQ(data["name"], "Bound JSON") << c.what;
    EXPECT_EQ(data["unit"], "m") << c.what;
    EXPECT_EQ(data["price"], "2.5") << c.what;
    EXPECT_EQ(data["zw"], true) << c.what;
    EXPECT_EQ(data["vat_rate"], "8") << c.what;
  }
  // An invoice with its lines, as a form and as XML.
  const std::string form =
      "invoice_vat=false&invoice_date=2022-02-02&invoice_town=Kielce&invoice_number=FORM%2F1&c_name=B&"
      "c_postcode=1&c_town=T&c_address_1=A&me_name=S&me_postcode=2&me_town=U&me_address_1=C&payment_type=1&"
      "items.0.product_name=Bolt+M8&items.0.unit=szt&items.0.quantity=3&items.0.price=2&"
      "items.1.product_name=Nut&items.1.unit=szt&items.1.quantity=1.5&items.1.price=0.5";
  // The lines are numbered in the field names, items.0 and items.1, and become two entries of one
  // array.
  ApiResult invoice = a.PostRaw("/api/v1/invoice", "application/x-www-form-urlencoded", form);
  ASSERT_EQ(invoice.status, 200) << invoice.text;
  EXPECT_EQ(invoice.json["data"]["items"].size(), 2u);
  // 3 * 2 for the bolts and 1.5 * 0.5 for the nuts give 6 + 0.75 = 6.75; the request sends no
  // total, so the server works it out.
  EXPECT_EQ(invoice.json["data"]["total"], "6.75");
  const std::string xml =
      "<invoice><invoice_vat>false</invoice_vat><invoice_date>2022-02-03</invoice_date>"
      "<invoice_town>Kielce</invoice_town><invoice_number>XML/1</invoice_number><c_name>B</c_name>"
      "<c_postcode>1</c_postcode><c_town>T</c_town><c_address_1>A</c_address_1><me_name>S</me_name>"
      "<me_postcode>2</me_postcode><me_town>U</me_town><me_address_1>C</me_address_1>"
      "<payment_type>1</payment_type>"
      "<items><product_name>Bolt "
      "M8</product_name><unit>szt</unit><quantity>2</quantity><price>2</price></items>"
      "</invoice>";
  // Sent as text/xml, while the product above used application/xml: both names are accepted. A
  // single items element still makes a list of one line.
  invoice = a.PostRaw("/api/v1/invoice", "text/xml", xml);
  ASSERT_EQ(invoice.status, 200) << invoice.text;
  // One line of 2 pieces at 2 each gives 4, written without decimals.
  EXPECT_EQ(invoice.json["data"]["total"], "4");

  // A value that does not read is named with its field; a body that does not read at all is refused.
  ApiResult wrongType =
      a.PostRaw("/api/v1/product", "application/x-www-form-urlencoded", "name=Bolt&unit=m&price=abc");
  EXPECT_EQ(wrongType.status, 400);
  // The error names the type and the field as Product.Price, not by the form key "price".
  EXPECT_EQ(wrongType.json["errors"],
            (json{{{"field", "Product.Price"}, {"validation", "numeric"}, {"value", ""}}}));
  ApiResult wrongLine = a.PostRaw("/api/v1/invoice", "application/x-www-form-urlencoded",
                                  "items.0.product_name=Bolt&items.1.quantity=2%2C5");
  EXPECT_EQ(wrongLine.status, 400);
  // %2C is a comma, so the quantity arrives as "2,5", which is not read as a number. The index in
  // the error counts from zero like the form key items.1, which leads to the right line.
  EXPECT_EQ(wrongLine.json["errors"],
            (json{{{"field", "Invoice.Items[1].Quantity"}, {"validation", "numeric"}, {"value", ""}}}));
  const Case refused[] = {
      {"malformed XML", "application/xml", "<product><name>Bolt</product>"},
      {"malformed multipart", "multipart/form-data; boundary=XyZ", "--XyZ\r\nno headers"},
  };
  // Both bodies break off or nest wrongly, so no field can be named with confidence and only the
  // message is compared.
  for (const auto& c : refused) {
    ApiResult res = a.PostRaw("/api/v1/product", c.contentType, c.body);
    EXPECT_EQ(res.status, 400) << c.what;
    EXPECT_EQ(res.json["message"], "data validation error") << c.what;
  }
}

// Sort terms are column names with an optional direction, separated by commas. Anything that does
// not fit exactly is a 400, and this is what keeps text from the query out of the SQL.
TEST_F(GenericEndpoints, SortOrdersByCheckedColumnsAndRefusesAnythingElse) {
  const Api a = api();
  // Two customers share a name, so that the second sort term has something to decide.
  for (const char* name : {"Sort B", "Sort A", "Sort B", "Sort C"}) a.Create("customer", {{"name", name}});
  ApiResult res = a.Get("/api/v1/customer?sort=name%20DESC,ID%20ASC");
  ASSERT_EQ(res.status, 200) << res.text;
  std::vector<std::pair<std::string, int>> order;
  for (const auto& c : res.json["data"]) {
    // Customers from earlier tests are still in the list, so only the names made here are
    // collected, in the order received.
    if (c["name"].get<std::string>().starts_with("Sort ")) order.emplace_back(c["name"], c["ID"]);
  }
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0].first, "Sort C");
  EXPECT_EQ(order[1].first, "Sort B");
  EXPECT_EQ(order[2].first, "Sort B");
  // Both are "Sort B", so their order comes from ID ASC alone.
  EXPECT_LT(order[1].second, order[2].second);
  EXPECT_EQ(order[3].first, "Sort A");
  // Column names and directions are accepted in either case, and a term without a direction is
  // allowed.
  EXPECT_EQ(a.Get("/api/v1/customer?sort=NAME%20desc,id").status, 200);

  // Beside the SQL fragments there are small slips that are refused as well: a trailing or doubled
  // space, an empty term before or after a comma, a space after the comma, and a bare column
  // number, which SQL itself would accept in ORDER BY.
  const char* refused[] = {
      "name;",
      "foo%20DESC",
      "name%20DESC%20",
      "name%20%20DESC",
      "name%20DOWN",
      "name,",
      ",name",
      "name%20DESC,%20id",
      "name;%20DROP%20TABLE%20customers",
      "(SELECT%201)",
      "name%20DESC;DELETE%20FROM%20customers",
      "invoice_date",  // a column of another table
      "1",
  };
  for (const char* sort : refused) {
    for (const char* group : {"customer", "product", "invoice", "invoice-item"}) {
      ApiResult r = a.Get(std::string("/api/v1/") + group + "?sort=" + sort);
      // invoice_date belongs to the invoices and can also sort their items, so the refusal is
      // expected only for customer and product.
      if (std::string(sort) == "invoice_date" && std::string(group).starts_with("invoice")) continue;
      EXPECT_EQ(r.status, 400) << group << " " << sort;
      EXPECT_TRUE(r.json.contains("status") && r.json["status"].is_object())
          << group << " " << sort << r.text;
    }
  }
  EXPECT_GE(a.Get("/api/v1/customer").json["data"].size(), 4u);  // nothing was dropped or deleted
}

// The year is compared as a whole value and is never part of the SQL text. Its invoices are dated
// 2018 and 2019, years no other test here uses, so records left by earlier tests do not disturb
// the counts.
TEST_F(GenericEndpoints, YearFilterIsABoundValue) {
  const Api a = api();
  a.Create("invoice", SampleInvoice("Y/1", "2019-05-05"));
  a.Create("invoice", SampleInvoice("Y/2", "2019-12-31"));
  a.Create("invoice", SampleInvoice("Y/3", "2018-01-01"));
  struct Case {
    std::string query;
    int status;
    std::size_t count;
  };
  // Each sample invoice brings one item, so the counts equal the number of invoices in the year.
  // "19" finds nothing, so part of a year does not match. The quoted and bracketed conditions
  // would return every item if they ran as SQL; as plain values they match none.
  const Case cases[] = {
      {"year=2019", 200, 2},
      {"year=2018", 200, 1},
      {"year=19", 200, 0},
      {"year=2019'%20OR%20'1'='1", 200, 0},
      {"year=2019)%20OR%20(1=1", 200, 0},
      {"year=2019&sort=invoice_date%20ASC", 200, 2},
  };
  for (const auto& c : cases) {
    ApiResult r = a.Get("/api/v1/invoice-item?" + c.query);
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(r.json["data"].size(), c.count) << c.query;
  }
  // With the dates ascending, Y/1 of 5 May comes before Y/2 of 31 December.
  EXPECT_EQ(a.Get("/api/v1/invoice-item?year=2019&sort=invoice_date%20ASC").json["data"][0]["invoice_number"],
            "Y/1");
  // Customers and products have no year to filter by, and the parameter is refused instead of
  // silently ignored.
  for (const char* group : {"customer", "product"}) {
    ApiResult r = a.Get(std::string("/api/v1/") + group + "?year=2019");
    EXPECT_EQ(r.status, 400) << group;
    EXPECT_TRUE(r.json["status"].is_object()) << group;
  }
}

// An update of row 1 must be visible in the settings cache as soon as the request is answered,
// without a restart of the server.
TEST_F(GenericEndpoints, SettingsReadAndUpdateReloadTheCache) {
  const Api a = api();
  ApiResult res = a.Get("/api/v1/settings/1");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.json["data"]["ID"], 1);
  EXPECT_EQ(res.json["data"]["name"], "Test");

  // Only two fields are sent. "false" is a non-empty string and so gets written, whereas a boolean
  // false in other records counts as not given.
  res = a.Post("/api/v1/settings/1", {{"feature_vat", "false"}, {"feature_language", "en"}});
  ASSERT_EQ(res.status, 200) << res.text;
  EXPECT_EQ(res.json["data"]["feature_vat"], "false");
  EXPECT_EQ(res.json["data"]["feature_language"], "en");
  EXPECT_EQ(res.json["data"]["name"], "Test");
  const auto cache = initializers::CurrentSettings();
  EXPECT_EQ((*cache)["Language"], "en");
  // The API answers the string "false", but the cache holds a real boolean under a key of its own.
  EXPECT_EQ((*cache)["FeatureVat"], false);

  // Sets both values back, as the server and its settings are shared by the suite, and shows that
  // a second update reloads the cache too.
  res = a.Post("/api/v1/settings/1", {{"feature_vat", "true"}, {"feature_language", "pl"}});
  ASSERT_EQ(res.status, 200);
  // The cache is asked for again here; the variable above was fetched before this update.
  EXPECT_EQ((*initializers::CurrentSettings())["Language"], "pl");

  // No row has this id, so the update fails as it does for any missing record and creates nothing.
  EXPECT_EQ(a.Post("/api/v1/settings/77", {{"name", "x"}}).status, 500);
}

}  // namespace
}  // namespace quorvex::testing
