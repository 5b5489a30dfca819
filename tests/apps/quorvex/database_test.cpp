// A database file left by the version before the seller's profile, payments and issued invoices
// (tests/fixtures/previous_version.db: settings, catalogues, four invoices with lines, one invoice and
// one line removed) opens with this version: the new columns and tables are added and every stored
// value stays.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "apps/quorvex/models/payments.h"
#include "support/api_client.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kFixture = fs::path(QUORVEX_SOURCE_DIR) / "tests" / "fixtures" / "previous_version.db";

std::vector<std::string> Columns(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> columns;
  SQLite::Statement info(db, "SELECT name FROM pragma_table_info('" + table + "')");
  while (info.executeStep()) columns.push_back(info.getColumn(0).getString());
  return columns;
}

// Every row of every table in the given columns, each value as SQLite quotes it (type and bytes).
using Rows = std::map<std::string, std::vector<std::string>>;
Rows Snapshot(SQLite::Database& db, const std::map<std::string, std::vector<std::string>>& columns) {
  Rows rows;
  for (const auto& [table, names] : columns) {
    std::string select;
    for (const std::string& name : names)
      select += (select.empty() ? "" : " || '|' || ") + ("quote(`" + name + "`)");
    SQLite::Statement query(db, "SELECT " + select + " FROM `" + table + "` ORDER BY `id`");
    while (query.executeStep()) rows[table].push_back(query.getColumn(0).getString());
  }
  return rows;
}

TEST(PreviousVersionDatabase, OpensGainsTheNewColumnsAndKeepsEveryValue) {
  std::map<std::string, std::vector<std::string>> oldColumns;
  Rows before;
  {
    SQLite::Database fixture(kFixture.string(), SQLite::OPEN_READONLY);
    for (const char* table : {"settings", "products", "customers", "invoices", "invoice_items"}) {
      oldColumns[table] = Columns(fixture, table);
    }
    before = Snapshot(fixture, oldColumns);
  }
  ASSERT_EQ(before["invoices"].size(), 4u);

  models::SetToday(models::CustomDate::Parse("2025-07-20"));
  TestServer server([](const fs::path& home) {
    fs::create_directories(home / ".Quorvex");
    fs::copy_file(kFixture, home / ".Quorvex" / "production.db");
  });
  const fs::path file = server.AppFolder() / "production.db";
  {
    SQLite::Database opened(file.string(), SQLite::OPEN_READONLY);
    const auto invoiceColumns = Columns(opened, "invoices");
    const auto settingsColumns = Columns(opened, "settings");
    // The old columns first, in their order, then the new ones.
    EXPECT_EQ(std::vector<std::string>(invoiceColumns.begin(),
                                       invoiceColumns.begin() + oldColumns["invoices"].size()),
              oldColumns["invoices"]);
    for (const char* column : {"paid_amount", "paid_date", "issued_at"}) {
      EXPECT_NE(std::find(invoiceColumns.begin(), invoiceColumns.end(), column), invoiceColumns.end())
          << column;
    }
    for (const char* column : {"nip", "bank", "account", "country", "exemption_basis", "cash_accounting",
                               "default_payment_type", "default_payment_days", "invoice_town", "numbering"}) {
      EXPECT_NE(std::find(settingsColumns.begin(), settingsColumns.end(), column), settingsColumns.end())
          << column;
    }
    EXPECT_EQ(Snapshot(opened, oldColumns), before);
  }

  // The invoices read as before, as drafts with nothing paid.
  const Api a(server.Port());
  ApiResult list = a.Get("/api/v1/invoice?sort=invoice_number%20ASC");
  ASSERT_EQ(list.status, 200) << list.text;
  std::vector<std::string> seen;
  for (const json& i : list.json["data"]) {
    seen.push_back(i["invoice_number"].get<std::string>() + " " + i["total"].get<std::string>() + " " +
                   std::to_string(i["items"].size()) + " " + i["payment_state"].get<std::string>());
    EXPECT_TRUE(i["issued_at"].is_null());
    EXPECT_EQ(i["paid_amount"], "0");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1/2025 1233.78 2 overdue", "2/2025 500 1 overdue",
                                            "3/2025 1230 1 paid"}));
  EXPECT_EQ(list.json["owed"], "1733.78");
  const json settings = a.Get("/api/v1/settings/1").json["data"];
  EXPECT_EQ(settings["name"], "Firma Testowa Sp. z o.o.");
  EXPECT_EQ(settings["numbering"], "{n}/{YYYY}");
  EXPECT_EQ(settings["country"], "PL");
  EXPECT_EQ(a.Get("/api/v1/invoice/next-number?date=2025-08-01").json["invoice_number"], "5/2025");

  // And work as new ones do.
  EXPECT_EQ(a.Put("/api/v1/invoice/2/payment", {{"paid_amount", "500"}}).json["data"]["payment_state"],
            "paid");
  EXPECT_EQ(a.Post("/api/v1/invoice/1/issue", json::object()).status, 200);
  EXPECT_EQ(a.Delete("/api/v1/invoice/1").status, 409);
  models::SetToday(std::nullopt);

  // Its seller's NIP has a wrong check digit, which KSeF refuses: the export names it, and nothing is kept.
  ApiResult document = a.Get("/api/v1/invoice/1/ksef");
  EXPECT_EQ(document.status, 400) << document.text;
  EXPECT_EQ(document.json["errors"][0]["field"], "Invoice.MeNip") << document.text;
  SQLite::Database opened(file.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(opened.execAndGet("SELECT count(*) FROM ksef_documents").getInt(), 0);
}

}  // namespace
}  // namespace quorvex::testing
