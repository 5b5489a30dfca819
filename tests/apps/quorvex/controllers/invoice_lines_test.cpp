// Lines belong to their invoice: no write, by any route, takes a line that is not a live line of the
// invoice written (a line of an issued invoice, of another customer's draft, or a removed line). Each
// is refused with 400 naming the line's id, and nothing stored changes.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

using nlohmann::json;

std::string idOf(const json& record) { return record["ID"].dump(); }

// Every stored invoice and line as rows, removed ones included: what a refused write must leave alone.
std::string storedRows(const TestServer& server) {
  SQLite::Database db((server.AppFolder() / "production.db").string(), SQLite::OPEN_READONLY);
  std::string rows;
  for (const char* sql :
       {"SELECT id, invoice_id, product_name, quantity, price, deleted_at, updated_at FROM invoice_items "
        "ORDER BY id",
        "SELECT id, invoice_number, subtotal, vat, total, issued_at, deleted_at, updated_at FROM invoices "
        "ORDER BY id"}) {
    SQLite::Statement statement(db, sql);
    while (statement.executeStep()) {
      for (int c = 0; c < statement.getColumnCount(); ++c) rows += statement.getColumn(c).getString() + "|";
      rows += "\n";
    }
  }
  return rows;
}

TEST(InvoiceEndpointsLines, NoRouteTakesALineThatIsNotALiveLineOfTheInvoice) {
  TestServer server;
  const Api a(server.Port());
  auto issue = [&](const json& invoice) {
    ApiResult res = a.Post("/api/v1/invoice/" + idOf(invoice) + "/issue", json::object());
    EXPECT_EQ(res.status, 200) << res.text;
    return res.json["data"];
  };

  // The lines a hostile write would take.
  const json issued = issue(a.Create("invoice", SampleInvoice("W/1/2025")));
  json otherBody = SampleInvoice("W/2/2025");
  otherBody["c_name"] = "Inny Klient";
  otherBody["c_nip"] = "";
  const json otherDraft = a.Create("invoice", otherBody);
  json removedBody = SampleInvoice("W/3/2025");
  removedBody["items"] = json::array({SampleLine("Zostaje"), SampleLine("Usunięta")});
  const json withRemoved = a.Create("invoice", removedBody);
  removedBody["items"] = json::array({withRemoved["items"][0]});
  ASSERT_EQ(a.Post("/api/v1/invoice/" + idOf(withRemoved), removedBody).status, 200);
  const struct {
    const char* what;
    json line;
    json owner;  // the invoice the line is (or was) a line of
  } victims[] = {
      {"a line of an issued invoice", issued["items"][0], issued},
      {"a line of another customer's draft", otherDraft["items"][0], otherDraft},
      {"a removed line", withRemoved["items"][1], withRemoved},
  };

  // The invoices the writes are made on: a draft, and an issued invoice to correct.
  const json draft = a.Create("invoice", SampleInvoice("D/1/2025"));
  const json toCorrect = issue(a.Create("invoice", SampleInvoice("K/1/2025")));

  int n = 0;
  auto fresh = [&](const json& line) {
    json body = SampleInvoice("N/" + std::to_string(++n) + "/2025");
    body["items"] = json::array({line});
    return body;
  };
  auto draftWith = [&](const json& line) {
    json body = draft;
    body["items"] = json::array({draft["items"][0], line});
    return body;
  };
  const struct {
    const char* door;
    std::function<ApiResult(const json& line, const json& owner)> write;
    std::string field;  // the line refused
  } doors[] = {
      {"create", [&](const json& line, const json&) { return a.Post("/api/v1/invoice/", fresh(line)); },
       "Invoice.Items[0].ID"},
      {"generic create",
       [&](const json& line, const json&) { return a.Post("/api/v1/invoice-item/", fresh(line)); },
       "Invoice.Items[0].ID"},
      {"update",
       [&](const json& line, const json&) {
         return a.Post("/api/v1/invoice/" + idOf(draft), draftWith(line));
       },
       "Invoice.Items[1].ID"},
      {"generic update",
       [&](const json& line, const json&) {
         return a.Post("/api/v1/invoice-item/" + idOf(draft), draftWith(line));
       },
       "Invoice.Items[1].ID"},
      {"correction",
       [&](const json& line, const json&) {
         json changed = line;
         changed["quantity"] = "7";
         const json request = {
             {"reason", "Zmiana ilości"}, {"correction_type", 2}, {"items", json::array({changed})}};
         return a.Post("/api/v1/invoice/" + idOf(toCorrect) + "/correction", request);
       },
       "Invoice.Items[0].ID"},
      {"duplicate",
       [&](const json& line, const json& owner) {
         // The line's invoice copied as it was read, with the line's id left in.
         json copy = a.Get("/api/v1/invoice/" + idOf(owner)).json["data"];
         copy.erase("ID");
         copy["invoice_number"] = "Dup/" + std::to_string(++n) + "/2025";
         copy["items"] = json::array({line});
         return a.Post("/api/v1/invoice/", copy);
       },
       "Invoice.Items[0].ID"},
  };

  for (const auto& victim : victims) {
    for (const auto& door : doors) {
      const std::string before = storedRows(server);
      ApiResult res = door.write(victim.line, victim.owner);
      EXPECT_EQ(res.status, 400) << door.door << " with " << victim.what << ": " << res.text;
      bool named = false;
      for (const auto& e : res.json.value("errors", json::array())) {
        named = named || (e["field"] == door.field && e["validation"] == "own_line");
      }
      EXPECT_TRUE(named) << door.door << " with " << victim.what << ": " << res.text;
      EXPECT_EQ(storedRows(server), before) << door.door << " with " << victim.what << " changed rows";
    }
  }
  // The same doors still take lines of their own.
  json ownDraft = draft;
  ownDraft["items"][0]["product_name"] = "Śruba M8";
  EXPECT_EQ(a.Post("/api/v1/invoice/" + idOf(draft), ownDraft).status, 200);
  EXPECT_EQ(a.Post("/api/v1/invoice/", fresh(SampleLine("Nowa"))).status, 200);
}

}  // namespace
}  // namespace quorvex::testing
