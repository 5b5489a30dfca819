// The invoice endpoints through real HTTP against a real database file: the list with its years, the
// newest invoice, and the update that keeps, adds and removes lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "apps/quorvex/models/invoice_update.h"
#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

class InvoiceEndpoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static Api api() { return Api(server_->Port()); }
  static TestServer* server_;
};
TestServer* InvoiceEndpoints::server_ = nullptr;

std::vector<std::string> NamesOf(const json& items) {
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i["product_name"]);
  return names;
}

TEST_F(InvoiceEndpoints, NewestOfAnEmptyDatabaseIsNotFound) {
  ApiResult res = api().Get("/api/v1/invoice/last");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.text, "record not found");
}

TEST_F(InvoiceEndpoints, ListCarriesEveryYearWhateverTheFilter) {
  const Api a = api();
  EXPECT_EQ(a.Get("/api/v1/invoice").json, (json{{"years", json::array()},
                                                 {"data", json::array()},
                                                 {"owed", "0"},
                                                 {"owed_by_currency", json::object()},
                                                 {"count", 0}}));
  a.Create("invoice", SampleInvoice("L/1", "2021-03-01"));
  a.Create("invoice", SampleInvoice("L/2", "2022-03-01"));
  const json removed = a.Create("invoice", SampleInvoice("L/3", "2020-03-01"));
  ASSERT_EQ(a.Delete("/api/v1/invoice/" + removed["ID"].dump()).status, 200);

  struct Case {
    std::string query;
    std::vector<std::string> numbers;
  };
  const Case cases[] = {
      {"", {"L/2", "L/1"}},  // most recently changed first
      {"?year=2021", {"L/1"}},
      {"?year=2020", {}},  // all removed: listed among the years, nothing in the list
      {"?sort=invoice_number%20ASC", {"L/1", "L/2"}},
      {"/?year=2022", {"L/2"}},
      {"?year=2021&lines=0", {"L/1"}},  // the list page's form: the invoices without their lines
  };
  for (const auto& c : cases) {
    ApiResult res = a.Get("/api/v1/invoice" + c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    std::vector<int> years = res.json["years"];
    std::sort(years.begin(), years.end());
    EXPECT_EQ(years, (std::vector<int>{2020, 2021, 2022})) << c.query;
    std::vector<std::string> numbers;
    for (const auto& i : res.json["data"]) {
      numbers.push_back(i["invoice_number"]);
      const bool withLines = c.query.find("lines=0") == std::string::npos;
      EXPECT_EQ(i["items"].size(), withLines ? 1u : 0u) << c.query;
      EXPECT_EQ(i["total"], "24.85") << c.query;  // totals are the invoice's own fields
    }
    EXPECT_EQ(numbers, c.numbers) << c.query;
  }
  for (const char* sort :
       {"?sort=total;", "?sort=nope", "?sort=invoice_number%20ASC;DROP%20TABLE%20invoices"}) {
    ApiResult res = a.Get(std::string("/api/v1/invoice") + sort);
    EXPECT_EQ(res.status, 400) << sort;
    EXPECT_TRUE(res.json["status"].is_object()) << sort;
  }
  // The list without "years" on the invoice-item routes holds the same invoices.
  ApiResult generic = a.Get("/api/v1/invoice-item");
  EXPECT_FALSE(generic.json.contains("years"));
  EXPECT_EQ(generic.json["data"].size(), 2u);

  ApiResult last = a.Get("/api/v1/invoice/last");
  ASSERT_EQ(last.status, 200);
  EXPECT_EQ(last.json["data"]["invoice_number"], "L/2");
  EXPECT_EQ(last.json["data"]["items"].size(), 1u);
}

TEST_F(InvoiceEndpoints, ListNarrowedToFieldsHoldsOnlyThoseKeys) {
  const Api a = api();
  a.Create("invoice", SampleInvoice("F/1", "2017-03-01"));
  struct Case {
    std::string fields;
    std::vector<std::string> keys;  // sorted
  };
  const Case cases[] = {
      {"ID,invoice_number,total,payment_state,days_overdue",
       {"ID", "days_overdue", "invoice_number", "payment_state", "total"}},
      {"payment_state,kind", {"kind", "payment_state"}},  // the state's keys only
      {"items,c_name", {"c_name", "items"}},
      {"", {}},  // every key
  };
  for (const Case& c : cases) {
    ApiResult res = a.Get("/api/v1/invoice?year=2017&lines=0&fields=" + c.fields);
    ASSERT_EQ(res.status, 200) << c.fields << res.text;
    ASSERT_EQ(res.json["data"].size(), 1u) << c.fields;
    std::vector<std::string> keys;
    for (const auto& [key, value] : res.json["data"][0].items()) keys.push_back(key);
    if (c.fields.empty()) {
      EXPECT_GT(keys.size(), 40u);
      continue;
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keys) << c.fields;
  }
  EXPECT_EQ(a.Get("/api/v1/invoice?year=2017&fields=total").json["data"][0]["total"], "24.85");
  for (const char* fields : {"nope", "total,", "total,ksef_token", "ID;DROP%20TABLE%20invoices"}) {
    ApiResult res = a.Get(std::string("/api/v1/invoice?fields=") + fields);
    EXPECT_EQ(res.status, 400) << fields;
    EXPECT_TRUE(res.json["status"].is_object()) << fields;
  }
}

// A list narrowed to some keys reads only the columns they need: each narrowed answer holds exactly
// what the whole answer holds under those keys, for invoices in every payment state, a corrected one
// and its correction, one in euro and a draft, under each payment and KSeF filter.
TEST_F(InvoiceEndpoints, ListNarrowedToFieldsAnswersWhatTheWholeListAnswers) {
  const Api a = api();
  const auto create = [&](const json& invoice) { return a.Create("invoice", invoice); };
  const auto issue = [&](const json& invoice) {
    ApiResult res = a.Post("/api/v1/invoice/" + invoice.at("ID").dump() + "/issue", json::object());
    EXPECT_EQ(res.status, 200) << res.text;
    return res.json.at("data");
  };
  const auto pay = [&](const json& invoice, const char* amount) {
    ApiResult res = a.Put("/api/v1/invoice/" + invoice.at("ID").dump() + "/payment",
                          {{"paid_amount", amount}, {"paid_date", invoice.at("invoice_date")}});
    EXPECT_EQ(res.status, 200) << res.text;
  };
  json overdue = SampleInvoice("N/1", "2015-03-01");  // due 2015-03-15: long past
  create(overdue);
  pay(issue(create(SampleInvoice("N/2", "2015-03-02"))), "24.85");  // paid in full
  // Not yet due, paid in part and not at all: dated the first of this year with a year to pay.
  const std::string thisYear = std::to_string(static_cast<int>(
      std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()))
          .year()));
  json partly = SampleInvoice("N/3", thisYear + "-01-01");
  partly["due_payment_days"] = "365";
  pay(issue(create(partly)), "5.00");
  json cash = SampleInvoice("N/4", "2015-03-04");
  cash["payment_type"] = "1";  // paid at once
  create(cash);
  json euro = SampleInvoice("N/5", "2015-03-05");
  euro["currency"] = "EUR";
  euro["exchange_rate"] = "4.2913";
  euro["exchange_rate_date"] = "2015-03-04";
  euro["exchange_table"] = "43/A/NBP/2015";
  create(euro);
  json future = SampleInvoice("N/6", thisYear + "-01-01");
  future["due_payment_days"] = "365";
  create(future);
  const json corrected = issue(create(SampleInvoice("N/7", "2015-03-07")));
  json items = json::array();
  for (const json& line : corrected.at("items")) {
    json copy = line;
    copy["corrected_line"] = line.at("ID");
    copy.erase("ID");
    copy["price"] = "5.00";
    items.push_back(copy);
  }
  ApiResult correction =
      a.Post("/api/v1/invoice/" + corrected.at("ID").dump() + "/correction",
             {{"reason", "Rabat"}, {"correction_type", 2}, {"invoice_date", "2015-04-01"}, {"items", items}});
  ASSERT_EQ(correction.status, 200) << correction.text;

  const char* narrowings[] = {
      "ID,invoice_number,invoice_date,sell_date,c_name,c_nip,c_town,subtotal,vat,invoice_vat,total,"
      "effective_total,currency,kind,payment_state,days_overdue,issued_at,ksef_state",
      "payment_state,days_overdue,due_date,paid_amount,paid_date",
      "effective_total",
      "exchange_rate,currency,total",
      "ID,vat_pln",
      "ID,items",
  };
  for (const char* filter : {"", "&status=paid", "&status=unpaid", "&status=overdue", "&ksef=draft",
                             "&ksef=unsent", "&ksef=due", "&kind=KOR"}) {
    const std::string base = std::string("/api/v1/invoice?lines=0") + filter;
    ApiResult whole = a.Get(base);
    ASSERT_EQ(whole.status, 200) << whole.text;
    for (const char* fields : narrowings) {
      ApiResult narrowed = a.Get(base + "&fields=" + fields);
      ASSERT_EQ(narrowed.status, 200) << narrowed.text;
      json expected = json::array();
      for (const json& invoice : whole.json.at("data")) {
        json kept = json::object();
        std::string keys = fields;
        for (size_t start = 0; start <= keys.size();) {
          size_t end = keys.find(',', start);
          if (end == std::string::npos) end = keys.size();
          const std::string key = keys.substr(start, end - start);
          if (invoice.contains(key)) kept[key] = invoice.at(key);
          start = end + 1;
        }
        expected.push_back(kept);
      }
      EXPECT_EQ(narrowed.json.at("data"), expected) << filter << " " << fields;
      EXPECT_EQ(narrowed.json.at("owed"), whole.json.at("owed")) << filter << " " << fields;
      EXPECT_EQ(narrowed.json.at("owed_by_currency"), whole.json.at("owed_by_currency")) << filter;
    }
    // The first rows alone: the whole list's first rows, its sums and its count.
    const json& rows = whole.json.at("data");
    EXPECT_EQ(whole.json.at("count"), rows.size()) << filter;
    for (const std::size_t limit : {1u, 3u, 1000u}) {
      ApiResult first = a.Get(base + "&limit=" + std::to_string(limit));
      ASSERT_EQ(first.status, 200) << first.text;
      const json expected(rows.begin(),
                          rows.begin() + static_cast<std::ptrdiff_t>(std::min(limit, rows.size())));
      EXPECT_EQ(first.json.at("data"), expected) << filter << " " << limit;
      EXPECT_EQ(first.json.at("count"), rows.size()) << filter << " " << limit;
      EXPECT_EQ(first.json.at("owed"), whole.json.at("owed")) << filter << " " << limit;
      EXPECT_EQ(first.json.at("owed_by_currency"), whole.json.at("owed_by_currency"))
          << filter << " " << limit;
    }
  }
  const std::pair<const char*, const char*> refusedLimits[] = {
      {"0", "0"},   {"-1", "-1"},  {"abc", "abc"}, {"1e3", "1e3"}, {"9999999", "9999999"},
      {"+5", " 5"}, {"%205", " 5"}};
  for (const auto& [limit, read] : refusedLimits) {
    ApiResult refused = a.Get(std::string("/api/v1/invoice?lines=0&limit=") + limit);
    EXPECT_EQ(refused.status, 400) << limit;
    EXPECT_EQ(refused.json.at("status").at("message"), std::string("invalid limit: ") + read) << limit;
  }
  // The table covers what it means to: each payment state, a correction and its corrected total.
  std::set<std::string> states;
  bool correctedTotal = false;
  const ApiResult all = a.Get("/api/v1/invoice?lines=0");
  for (const json& invoice : all.json.at("data")) {
    states.insert(invoice.at("payment_state").get<std::string>());
    correctedTotal = correctedTotal || invoice.contains("effective_total");
  }
  EXPECT_EQ(states, (std::set<std::string>{"overdue", "paid", "partly_paid", "unpaid"}));
  EXPECT_TRUE(correctedTotal);
}

TEST_F(InvoiceEndpoints, UpdateKeepsAddsAndRemovesLines) {
  const Api a = api();
  struct Case {
    const char* what;
    // Builds the request's lines from the stored ones (A, B, C with their IDs).
    std::function<json(const json& stored)> lines;
    std::vector<std::string> expected;
    bool keepsIds;  // the lines that remain are the stored rows (same IDs)
  };
  const Case cases[] = {
      {"unchanged", [](const json& s) { return s; }, {"A", "B", "C"}, true},
      {"one left out",
       [](const json& s) {
         return json::array({s[0], s[2]});
       },
       {"A", "C"},
       true},
      {"one changed, one added",
       [](const json& s) {
         json changed = s[1];
         changed["product_name"] = "B2";
         changed["quantity"] = "0.5";
         return json::array({s[0], changed, SampleLine("D", "4", "1")});
       },
       {"A", "B2", "D"},
       false},
      {"lines without IDs",
       [](const json&) {
         return json::array({SampleLine("X"), SampleLine("Y")});
       },
       {"X", "Y"},
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    json body = SampleInvoice("U/" + std::to_string(++n), "2024-04-04");
    body["items"] = json::array({SampleLine("A"), SampleLine("B"), SampleLine("C")});
    const json stored = a.Create("invoice", body);
    const std::string target = "/api/v1/invoice/" + stored["ID"].dump();

    body["items"] = c.lines(stored["items"]);
    ApiResult res = a.Post(target, body);
    ASSERT_EQ(res.status, 200) << c.what << ": " << res.text;
    EXPECT_EQ(NamesOf(res.json["data"]["items"]), c.expected) << c.what;
    for (const auto& line : res.json["data"]["items"]) EXPECT_GT(line["ID"].get<int>(), 0) << c.what;

    const json reread = a.Get(target).json["data"];
    EXPECT_EQ(NamesOf(reread["items"]), c.expected) << c.what;
    EXPECT_EQ(reread["items"], res.json["data"]["items"]) << c.what;
    if (c.keepsIds) {
      for (const auto& line : reread["items"]) {
        EXPECT_TRUE(std::any_of(stored["items"].begin(), stored["items"].end(), [&](const json& s) {
          return s["ID"] == line["ID"];
        })) << c.what;
      }
    }
    EXPECT_EQ(res.json["data"]["total"], reread["total"]) << c.what;
  }
  // Leaving every line out is refused: an invoice sells something. The stored lines stay.
  json body = SampleInvoice("U/" + std::to_string(++n), "2024-04-04");
  body["items"] = json::array({SampleLine("A")});
  const json stored = a.Create("invoice", body);
  body["items"] = json::array();
  ApiResult res = a.Post("/api/v1/invoice/" + stored["ID"].dump(), body);
  EXPECT_EQ(res.status, 400) << res.text;
  EXPECT_EQ(res.json["errors"],
            json::array({{{"field", "Invoice.Items"}, {"validation", "min"}, {"value", "1"}}}));
  EXPECT_EQ(a.Get("/api/v1/invoice/" + stored["ID"].dump()).json["data"]["items"], stored["items"]);
}

TEST_F(InvoiceEndpoints, UpdateComputesTotalsAndKeepsFieldsTheRequestLeftEmpty) {
  const Api a = api();
  json body = SampleInvoice("T/1", "2024-05-05");
  const json stored = a.Create("invoice", body);
  EXPECT_EQ(stored["subtotal"], "20.2");
  EXPECT_EQ(stored["vat"], "4.65");
  EXPECT_EQ(stored["total"], "24.85");

  body["annotation"] = "";
  body["items"] = json::array({SampleLine("Śruba M6", "3", "10.10"), SampleLine("Usługa", "1", "5.55", "8")});
  body["total"] = "1";  // computed, never taken from the client
  const std::string target = "/api/v1/invoice/" + stored["ID"].dump();
  ApiResult res = a.Post(target, body);
  ASSERT_EQ(res.status, 200) << res.text;
  EXPECT_EQ(res.json["data"]["ID"], stored["ID"]);
  EXPECT_EQ(res.json["data"]["annotation"], "");
  EXPECT_EQ(res.json["data"]["subtotal"], "35.85");
  EXPECT_EQ(res.json["data"]["vat"], "7.41");
  EXPECT_EQ(res.json["data"]["total"], "43.26");
  const json reread = a.Get(target).json["data"];
  EXPECT_EQ(reread["annotation"], "Thank you");
  EXPECT_EQ(reread["total"], "43.26");
}

TEST_F(InvoiceEndpoints, UpdateRefusalsChangeNothing) {
  const Api a = api();
  const json stored = a.Create("invoice", SampleInvoice("R/1", "2024-06-06"));
  const std::string target = "/api/v1/invoice/" + stored["ID"].dump();
  json invalid = SampleInvoice("R/1", "2024-06-06");
  invalid["items"] = json::array({SampleLine("")});
  struct Case {
    const char* what;
    std::string target;
    std::string contentType;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"invalid line", target, "application/json", invalid.dump(), 400},
      {"malformed body", target, "application/json", "{\"items\":[", 400},
      {"unsupported content type", target, "text/csv", "a,b", 422},
      {"id with letters", "/api/v1/invoice/x1", "application/json", SampleInvoice("R/1").dump(), 500},
      {"missing invoice", "/api/v1/invoice/987654", "application/json", SampleInvoice("R/9").dump(), 500},
  };
  for (const auto& c : cases) {
    ApiResult res = a.PostRaw(c.target, c.contentType, c.body);
    EXPECT_EQ(res.status, c.status) << c.what << ": " << res.text;
  }
  // The invoice's own page answer also lists its e-mails, which the create answer has not.
  json now = a.Get(target).json["data"];
  now.erase("emails");
  EXPECT_EQ(now, stored);
  // A removed invoice cannot be updated.
  ASSERT_EQ(a.Delete(target).status, 200);
  EXPECT_EQ(a.Post(target, SampleInvoice("R/1", "2024-06-06")).status, 500);
}

TEST_F(InvoiceEndpoints, UpdateRefusesALineIdThatIsNotALiveLineOfTheInvoice) {
  const Api a = api();
  json bodyP = SampleInvoice("L/1", "2024-07-07");
  bodyP["items"] = json::array({SampleLine("A"), SampleLine("B")});
  const json p = a.Create("invoice", bodyP);
  json bodyQ = SampleInvoice("L/2", "2024-07-07");
  bodyQ["items"] = json::array({SampleLine("Z")});
  const json q = a.Create("invoice", bodyQ);
  const std::string targetP = "/api/v1/invoice/" + p["ID"].dump();
  const std::string targetQ = "/api/v1/invoice/" + q["ID"].dump();

  // Line B is removed by leaving it out.
  bodyP["items"] = json::array({p["items"][0]});
  ASSERT_EQ(a.Post(targetP, bodyP).status, 200);
  const json afterRemoval = a.Get(targetP).json["data"];

  json renamedZ = q["items"][0];
  renamedZ["product_name"] = "moved";
  json revivedB = p["items"][1];
  revivedB["product_name"] = "revived";
  json unknownLine = SampleLine("X");
  unknownLine["ID"] = 987654;
  const struct {
    const char* what;
    json items;
    std::string field;
  } cases[] = {
      {"line of another invoice", json::array({p["items"][0], renamedZ}), "Invoice.Items[1].ID"},
      {"removed line", json::array({revivedB, p["items"][0]}), "Invoice.Items[0].ID"},
      {"unknown id", json::array({unknownLine}), "Invoice.Items[0].ID"},
  };
  for (const auto& c : cases) {
    bodyP["items"] = c.items;
    ApiResult res = a.Post(targetP, bodyP);
    EXPECT_EQ(res.status, 400) << c.what << ": " << res.text;
    ASSERT_TRUE(res.json.contains("errors")) << c.what << ": " << res.text;
    bool named = false;
    for (const auto& e : res.json["errors"]) named = named || e["field"] == c.field;
    EXPECT_TRUE(named) << c.what << ": " << res.text;
  }
  EXPECT_EQ(a.Get(targetP).json["data"], afterRemoval);
  json nowQ = a.Get(targetQ).json["data"];
  nowQ.erase("emails");
  EXPECT_EQ(nowQ, q);
}

TEST(ContainsInvoiceItem, ComparesLineIds) {
  models::InvoiceItem a, b, c;
  a.ID = 1;
  b.ID = 2;
  c.ID = 3;
  EXPECT_TRUE(models::containsInvoiceItem({a, b}, b));
  EXPECT_FALSE(models::containsInvoiceItem({a, b}, c));
  EXPECT_FALSE(models::containsInvoiceItem({}, a));
}

}  // namespace
}  // namespace quorvex::testing
