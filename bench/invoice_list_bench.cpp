// Listing one year of 2,000 invoices (or as many as the first argument says) with 5 lines each (invoices of
// another year in the file too): the storage layer's find-all with the lines loaded by AfterFind, against a
// hand-written raw-SQLite reference issuing the same two statements and reading the same records. Prints the
// median time of each and their ratio, and checks that both give the same invoices and lines.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "bench_support.h"
#include "platform/storage/query.h"

using namespace quorvex;

namespace {

int kInvoices = 2000;  // or the first argument
constexpr int kLines = 5;
constexpr int kRounds = 25;

const char* kYearCondition = "strftime('%Y', invoice_date) = ?";
const char* kOrder = "updated_at desc";

std::vector<models::Invoice> rawList(sqlite3* db, const std::string& year) {
  static sqlite3_stmt* invoices =
      bench::PrepareRaw(db, "SELECT " + bench::InvoiceColumns() + " FROM `invoices` WHERE (" +
                                kYearCondition + ") AND `invoices`.`deleted_at` IS NULL ORDER BY " + kOrder);
  static sqlite3_stmt* lines = bench::PrepareRaw(
      db, "SELECT " + bench::ItemColumns() +
              " FROM `invoice_items` WHERE (invoice_id IN (SELECT value FROM json_each(?))) AND "
              "`invoice_items`.`deleted_at` IS NULL ORDER BY `invoice_items`.`id`");
  std::vector<models::Invoice> out;
  sqlite3_bind_text(invoices, 1, year.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(invoices) == SQLITE_ROW) bench::ReadInvoiceRow(invoices, out.emplace_back());
  sqlite3_reset(invoices);

  std::string ids = "[";
  std::map<uint64_t, models::Invoice*> byId;
  for (auto& inv : out) {
    ids += (ids.size() > 1 ? "," : "") + std::to_string(inv.ID);
    byId.emplace(inv.ID, &inv);
  }
  ids += "]";
  sqlite3_bind_text(lines, 1, ids.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(lines) == SQLITE_ROW) {
    models::InvoiceItem item;
    bench::ReadItemRow(lines, item);
    if (auto it = byId.find(item.InvoiceID); it != byId.end()) it->second->Items.push_back(std::move(item));
  }
  sqlite3_reset(lines);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kInvoices = std::atoi(argv[1]);
  std::freopen("/dev/null", "w", stderr);  // the save hook's log lines while the file is filled
  bench::ScratchDir dir;
  std::string path = dir.File("list.db");
  bench::CreateSchema(path);
  storage::Database db(path);
  db.Write([&](storage::Connection& c) {
    for (int year : {2024, 2025}) {
      for (int i = 0; i < kInvoices; ++i) {
        models::Invoice inv = bench::SampleInvoice(i, year, kLines);
        storage::Insert(c, inv);
      }
    }
  });

  storage::Connection connection = db.Acquire();
  sqlite3* raw = bench::OpenRaw(path);
  storage::Query query(kYearCondition, {std::string("2025")}, kOrder);

  std::vector<double> storageTimes, rawTimes;
  size_t checked = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = bench::Clock::now();
    auto ours = storage::Find<models::Invoice>(connection, query);
    storageTimes.push_back(bench::MillisSince(start));
    start = bench::Clock::now();
    auto reference = rawList(raw, "2025");
    rawTimes.push_back(bench::MillisSince(start));

    if (ours.size() != reference.size() || ours.size() != static_cast<size_t>(kInvoices))
      throw std::runtime_error("lists differ");
    for (size_t i = 0; i < ours.size(); ++i) {
      if (ours[i].ID != reference[i].ID || ours[i].Items.size() != kLines ||
          ours[i].Items.size() != reference[i].Items.size() || !(ours[i].Total == reference[i].Total)) {
        throw std::runtime_error("lists differ");
      }
      checked += ours[i].Items.size();
    }
  }
  double a = bench::Median(storageTimes), b = bench::Median(rawTimes);
  fmt::print(
      "list one year of {} invoices x {} lines: storage layer {:.2f} ms, raw SQLite reference {:.2f} ms, "
      "ratio {:.2f} ({} lines compared)\n",
      kInvoices, kLines, a, b, a / b, checked);
  return 0;
}
