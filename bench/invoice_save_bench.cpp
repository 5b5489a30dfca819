// Saving an invoice of 10 lines: the storage layer (insert with its hooks: totals, buyer and product
// look-ups, the invoice row and its lines, one transaction) against a hand-written raw-SQLite reference
// issuing the same statements. Prints the median time per save of each and their ratio.
#include <fmt/format.h>

#include <cstdio>
#include <map>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/product.h"
#include "bench_support.h"
#include "platform/storage/query.h"

using namespace quorvex;
using money::Decimal;

namespace {

constexpr int kLines = 10;
constexpr int kRounds = 25;
// Each side makes 25 × 40 = 1000 timed saves. Timing them in batches of 40 gives one averaged
// figure per round.
constexpr int kSavesPerRound = 40;

void bindText(sqlite3_stmt* s, int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers pass temporaries, such as the
  // result of Subtotal.String(), which are gone before the statement is stepped.
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void bindStamp(sqlite3_stmt* s, int i, const storage::Timestamp& t) {
  bindText(s, i, storage::FormatTimestamp(t));
}

// Prepares its four statements once and reuses them in each save, so the timed part has no SQL
// parsing of its own. The tables must exist before construction, and the buyer and products before
// the first save.
struct RawSaver {
  sqlite3* db;
  sqlite3_stmt *findCustomer, *findProduct, *insertInvoice, *insertItem;

  explicit RawSaver(const std::string& path) : db(bench::OpenRaw(path)) {
    std::string customerColumns, productColumns;
    for (auto c : storage::ColumnNames<models::Customer>())
      customerColumns += fmt::format("{}`{}`", customerColumns.empty() ? "" : ",", c);
    // The position in this list matters: save reads the price as column 3 of the product row.
    for (auto c : storage::ColumnNames<models::Product>())
      productColumns += fmt::format("{}`{}`", productColumns.empty() ? "" : ",", c);
    findCustomer =
        bench::PrepareRaw(db, "SELECT " + customerColumns +
                                  " FROM `customers` WHERE (name = ?) AND `customers`.`deleted_at` IS NULL "
                                  "ORDER BY `customers`.`id` LIMIT 1");
    findProduct = bench::PrepareRaw(db, "SELECT " + productColumns +
                                            " FROM `products` WHERE (name = ?) AND `products`.`deleted_at` "
                                            "IS NULL ORDER BY `products`.`id` LIMIT 1");
    std::string invoiceColumns, invoiceMarks, itemColumns, itemMarks;
    for (auto c : storage::ColumnNames<models::Invoice>()) {
      // The id is left for SQLite to assign, and save fetches it after the insert. The remaining
      // columns number the parameters from 1, so save must bind in this same order; three columns
      // would give the marks "?,?,?".
      if (c == "id") continue;
      invoiceColumns += fmt::format("{}`{}`", invoiceColumns.empty() ? "" : ",", c);
      invoiceMarks += invoiceMarks.empty() ? "?" : ",?";
    }
    for (auto c : storage::ColumnNames<models::InvoiceItem>()) {
      if (c == "id") continue;
      itemColumns += fmt::format("{}`{}`", itemColumns.empty() ? "" : ",", c);
      itemMarks += itemMarks.empty() ? "?" : ",?";
    }
    insertInvoice = bench::PrepareRaw(
        db, "INSERT INTO `invoices` (" + invoiceColumns + ") VALUES (" + invoiceMarks + ")");
    insertItem =
        bench::PrepareRaw(db, "INSERT INTO `invoice_items` (" + itemColumns + ") VALUES (" + itemMarks + ")");
  }

  // Steady state of a running program: buyer and products already known at the same prices.
  void save(models::Invoice& inv) {
    // IMMEDIATE takes the write lock before the look-ups, so the inserts need not upgrade a read
    // transaction, and the invoice and its lines are committed together.
    bench::ExecRaw(db, "BEGIN IMMEDIATE");
    // Line nets to the grosz, each rate's VAT rounded once, totals the sums over the rates.
    std::map<double, Decimal> sums;
    for (const auto& item : inv.Items) {
      // Groups by rate, creating a zero sum the first time a rate appears. Lines marked Zw and
      // lines without a rate share the group 0.
      Decimal& sum =
          sums.try_emplace(item.Zw ? 0.0 : item.VatRate.value_or(0.0), Decimal::Zero()).first->second;
      // Rounds each line before adding it: the first sample line is 10.99 × 1.5 = 16.485, brought
      // to two places and then summed.
      sum += (item.Price * Decimal::FromDouble(item.Quantity)).Round(2);
    }
    Decimal net = Decimal::Zero(), vat = Decimal::Zero(), gross = Decimal::Zero();
    for (const auto& [rate, sum] : sums) {
      // Multiplies before dividing so that only the final division rounds. Sums of 200.00 at 23
      // and 100.00 at 8 give VAT of 46.00 and 8.00, so net 300.00, VAT 54.00 and gross 354.00.
      Decimal v = (sum * Decimal::FromDouble(rate)).Div(Decimal::FromInt(100), 2);
      net += sum;
      vat += v;
      gross += sum + v;
    }
    inv.Subtotal = net;
    inv.VAT = vat;
    inv.Total = gross;

    bindText(findCustomer, 1, inv.CName);
    if (sqlite3_step(findCustomer) != SQLITE_ROW) throw std::runtime_error("customer missing");
    // A statement that has returned a row must be reset before it is bound again, otherwise the
    // next bind is refused as misuse.
    sqlite3_reset(findCustomer);
    for (const auto& item : inv.Items) {
      bindText(findProduct, 1, item.ProductName);
      if (sqlite3_step(findProduct) != SQLITE_ROW) throw std::runtime_error("product missing");
      // The text pointer belongs to the statement and is valid only until the reset below, so the
      // price is parsed first.
      Decimal price = Decimal::FromString(reinterpret_cast<const char*>(sqlite3_column_text(findProduct, 3)));
      if (price.Cmp(item.Price) != 0) throw std::runtime_error("price changed");
      sqlite3_reset(findProduct);
    }

    // One moment serves the invoice and its lines, so their created and updated stamps are equal.
    storage::Timestamp now = storage::Now();
    inv.CreatedAt = inv.UpdatedAt = now;
    sqlite3_stmt* s = insertInvoice;
    // Parameters count from 1, unlike result columns, which count from 0. The binds below follow
    // the model's column order without the id.
    int i = 1;
    sqlite3_bind_int64(s, i++, inv.InvoiceVat.value_or(false) ? 1 : 0);
    bindText(s, i++, inv.InvoiceDate.Text());
    bindText(s, i++, inv.SellDate.Text());
    bindText(s, i++, inv.InvoiceTown);
    bindText(s, i++, inv.InvoiceNumber);
    sqlite3_bind_int64(s, i++, inv.CNaturalPerson);
    for (const std::string* f :
         {&inv.CName, &inv.CPostcode, &inv.CTown, &inv.CAddress1, &inv.CAddress2, &inv.CCountry, &inv.CNip,
          &inv.CPhone, &inv.CEmail, &inv.CBank, &inv.CAccount}) {
      bindText(s, i++, *f);
    }
    sqlite3_bind_int64(s, i++, inv.MeNaturalPerson);
    for (const std::string* f :
         {&inv.MeName, &inv.MePostcode, &inv.MeTown, &inv.MeAddress1, &inv.MeAddress2, &inv.MeCountry,
          &inv.MeNip, &inv.MePhone, &inv.MeEmail, &inv.MeBank, &inv.MeAccount}) {
      bindText(s, i++, *f);
    }
    // Amounts are bound as decimal text, which avoids passing them through a binary double.
    bindText(s, i++, inv.Subtotal.String());
    bindText(s, i++, inv.VAT.String());
    bindText(s, i++, inv.Total.String());
    sqlite3_bind_int64(s, i++, inv.PaymentType);
    if (inv.DuePaymentDays) {
      sqlite3_bind_int64(s, i++, *inv.DuePaymentDays);
    } else {
      sqlite3_bind_null(s, i++);
    }
    bindText(s, i++, inv.Annotation);
    bindText(s, i++, inv.SignatureIssuer);
    bindText(s, i++, inv.SignatureRecipient);
    bindStamp(s, i++, inv.CreatedAt);
    bindStamp(s, i++, inv.UpdatedAt);
    // A NULL deletion stamp marks the row as live, the condition the look-ups filter on.
    sqlite3_bind_null(s, i++);
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(s);
    // Must be read before the lines are inserted, because each further insert on this connection
    // replaces the value.
    inv.ID = sqlite3_last_insert_rowid(db);

    for (auto& item : inv.Items) {
      item.InvoiceID = inv.ID;
      item.CreatedAt = item.UpdatedAt = now;
      s = insertItem;
      // The parameter count starts again for each line, as the statement is now insertItem.
      i = 1;
      bindText(s, i++, item.ProductName);
      bindText(s, i++, item.Unit);
      sqlite3_bind_double(s, i++, item.Quantity);
      bindText(s, i++, item.Price.String());
      sqlite3_bind_int64(s, i++, item.Zw);
      sqlite3_bind_double(s, i++, item.VatRate.value_or(0.0));
      sqlite3_bind_int64(s, i++, static_cast<int64_t>(item.InvoiceID));
      bindStamp(s, i++, item.CreatedAt);
      bindStamp(s, i++, item.UpdatedAt);
      sqlite3_bind_null(s, i++);
      if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
      sqlite3_reset(s);
      item.ID = sqlite3_last_insert_rowid(db);
    }
    bench::ExecRaw(db, "COMMIT");
  }
};

}  // namespace

int main() {
  std::freopen("/dev/null", "w", stderr);  // the save hook's log line, written once per save
  bench::ScratchDir dir;
  // Separate files give each side its own catalogue and keep one side's write lock from delaying
  // the other.
  std::string ours = dir.File("storage.db"), raw = dir.File("raw.db");
  bench::CreateSchema(ours);
  bench::CreateSchema(raw);

  storage::Database db(ours);
  // Both start from the same state: buyer and products known (the first save fills the catalogue).
  {
    models::Invoice first = bench::SampleInvoice(0, 2025, kLines);
    storage::Insert(db, first);
    models::Invoice copy = bench::SampleInvoice(0, 2025, kLines);
    // The raw file is seeded through the storage layer, since RawSaver only looks buyers and
    // products up and throws when one is missing. The scope closes this database before the raw
    // connection opens.
    storage::Database rawSeed(raw);
    storage::Insert(rawSeed, copy);
  }
  RawSaver reference(raw);

  std::vector<double> storageTimes, rawTimes;
  // Number 0 went to the seed invoices. Round one saves 1 to 40, round two 41 to 80, and both
  // sides get the same numbers.
  int number = 1;
  for (int round = 0; round < kRounds; ++round) {
    auto start = bench::Clock::now();
    for (int k = 0; k < kSavesPerRound; ++k) {
      // Building the invoice is inside the timed part on both sides, so it adds the same work to
      // each figure.
      models::Invoice inv = bench::SampleInvoice(number + k, 2025, kLines);
      storage::Insert(db, inv);
    }
    storageTimes.push_back(bench::MillisSince(start) / kSavesPerRound);
    start = bench::Clock::now();
    for (int k = 0; k < kSavesPerRound; ++k) {
      models::Invoice inv = bench::SampleInvoice(number + k, 2025, kLines);
      reference.save(inv);
    }
    rawTimes.push_back(bench::MillisSince(start) / kSavesPerRound);
    number += kSavesPerRound;
  }
  double a = bench::Median(storageTimes), b = bench::Median(rawTimes);
  // The ratio divides the storage layer's time by the reference's, so 1.50 means the layer takes
  // half as long again.
  fmt::print(
      "save invoice of {} lines: storage layer {:.3f} ms, raw SQLite reference {:.3f} ms, ratio {:.2f}\n",
      kLines, a, b, a / b);
  return 0;
}
