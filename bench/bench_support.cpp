/*
 * Prepares database files and sample records for the storage benchmarks and reads rows back
 * through plain SQLite calls. A benchmark makes a ScratchDir, runs CreateSchema on a file in it
 * and only then prepares raw statements, since PrepareRaw fails on tables that don't exist yet.
 * InvoiceColumns and ItemColumns give the SELECT lists that ReadInvoiceRow and ReadItemRow consume
 * purely by position, so the model's column order and the readers must change together. A failed
 * raw open, prepare or exec is thrown as runtime_error with SQLite's own message.
 */
#include "bench_support.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/settings.h"
#include "platform/storage/schema.h"

namespace quorvex::bench {

ScratchDir::ScratchDir() {
  std::filesystem::path base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  // The process id in the name keeps benchmarks that run at the same time out of each other's
  // files.
  path_ = base / fmt::format("quorvex-bench-{}", getpid());
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal here instead of throwing, which a destructor
  // must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void CreateSchema(const std::string& path) {
  using namespace models;
  storage::Database db(path);
  storage::Connection c = db.Acquire();
  storage::CreateTables(
      c, {storage::SchemaOf<Settings>(), storage::SchemaOf<Product>(), storage::SchemaOf<Customer>(),
          storage::SchemaOf<Invoice>(), storage::SchemaOf<InvoiceItem>()});
}

models::Invoice SampleInvoice(int number, int year, int lines) {
  models::Invoice inv;
  inv.InvoiceVat = true;
  // The day stays within 1 to 28, so it exists in February too: number 13 in 2025 gives month 2,
  // day 14.
  inv.InvoiceDate = models::CustomDate::FromYMD(year, 1 + number % 12, 1 + number % 28);
  inv.SellDate = inv.InvoiceDate;
  inv.InvoiceTown = "Kraków";
  inv.InvoiceNumber = fmt::format("{}/{}", number, year);
  inv.CName = "ACME sp. z o.o.";
  inv.CPostcode = "30-001";
  inv.CTown = "Kraków";
  inv.CAddress1 = "Rynek 1";
  inv.MeName = "Firma";
  inv.MePostcode = "00-001";
  inv.MeTown = "Warszawa";
  inv.MeAddress1 = "Polna 2";
  inv.MeNip = "5260000005";
  inv.PaymentType = 2;
  inv.DuePaymentDays = 14;
  for (int k = 0; k < lines; ++k) {
    models::InvoiceItem item;
    // Name and price depend on k alone, so invoices share the same products at the same prices.
    // RawSaver::save relies on this when it compares each price with the stored product.
    item.ProductName = fmt::format("Product {}", k);
    item.Unit = "szt";
    item.Quantity = 1.5 + static_cast<double>(k);
    item.Price = money::Decimal::FromString(fmt::format("{}.99", 10 + k));
    // Alternating rates give the totals two VAT groups to sum as soon as there are two lines.
    item.VatRate = k % 2 ? 8.0 : 23.0;
    inv.Items.push_back(item);
  }
  return inv;
}

sqlite3* OpenRaw(const std::string& path) {
  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's lock on the connection, so one handle must not be used by two threads
  // at once.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_busy_timeout(db, 5000);
  return db;
}

sqlite3_stmt* PrepareRaw(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  return s;
}

void ExecRaw(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
}

namespace {

std::string text(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  // The text is fetched before its byte count because sqlite3_column_text may convert the value,
  // and the count must describe the converted form. NULL becomes an empty string.
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, i)) : std::string();
}

money::Decimal decimal(sqlite3_stmt* s, int i) {
  // SQLite types each value, not the column, so an amount may come back as integer, float or text.
  // The type is asked for before any read, as a conversion would make the answer unreliable.
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL:
      return money::Decimal();
    case SQLITE_INTEGER:
      return money::Decimal::FromInt(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return money::Decimal::FromDouble(sqlite3_column_double(s, i));
    default:
      return money::Decimal::FromString(text(s, i));
  }
}

storage::Timestamp stamp(sqlite3_stmt* s, int i) {
  return sqlite3_column_type(s, i) == SQLITE_NULL ? storage::Timestamp{}
                                                  : storage::ParseTimestamp(text(s, i));
}

models::CustomDate date(sqlite3_stmt* s, int i) {
  return sqlite3_column_type(s, i) == SQLITE_NULL ? models::CustomDate()
                                                  : models::CustomDate::Parse(text(s, i));
}

std::string columns(const std::vector<std::string_view>& names, std::string_view table) {
  std::string out;
  // Names are qualified by their table and joined with commas; the comma is skipped while the
  // output is still empty.
  for (auto n : names) out += fmt::format("{}`{}`.`{}`", out.empty() ? "" : ",", table, n);
  return out;
}

}  // namespace

void ReadInvoiceRow(sqlite3_stmt* s, models::Invoice& o) {
  // Column position, advanced once per field in the order InvoiceColumns lists them. A field added
  // or moved in the model shifts the ones after it.
  int i = 0;
  o.ID = sqlite3_column_int64(s, i++);
  if (sqlite3_column_type(s, i) == SQLITE_NULL) {
    // Clears any value left in a reused record, keeping NULL distinct from false. The index moves
    // on after both branches.
    o.InvoiceVat.reset();
  } else {
    o.InvoiceVat = sqlite3_column_int64(s, i) != 0;
  }
  ++i;
  o.InvoiceDate = date(s, i++);
  o.SellDate = date(s, i++);
  o.InvoiceTown = text(s, i++);
  o.InvoiceNumber = text(s, i++);
  o.CNaturalPerson = sqlite3_column_int64(s, i++) != 0;
  for (std::string* f : {&o.CName, &o.CPostcode, &o.CTown, &o.CAddress1, &o.CAddress2, &o.CCountry, &o.CNip,
                         &o.CPhone, &o.CEmail, &o.CBank, &o.CAccount}) {
    *f = text(s, i++);
  }
  o.MeNaturalPerson = sqlite3_column_int64(s, i++) != 0;
  for (std::string* f : {&o.MeName, &o.MePostcode, &o.MeTown, &o.MeAddress1, &o.MeAddress2, &o.MeCountry,
                         &o.MeNip, &o.MePhone, &o.MeEmail, &o.MeBank, &o.MeAccount}) {
    *f = text(s, i++);
  }
  o.Subtotal = decimal(s, i++);
  o.VAT = decimal(s, i++);
  o.Total = decimal(s, i++);
  o.PaymentType = sqlite3_column_int64(s, i++);
  if (sqlite3_column_type(s, i) == SQLITE_NULL) {
    o.DuePaymentDays.reset();
  } else {
    o.DuePaymentDays = sqlite3_column_int64(s, i);
  }
  ++i;
  o.Annotation = text(s, i++);
  o.SignatureIssuer = text(s, i++);
  o.SignatureRecipient = text(s, i++);
  o.CreatedAt = stamp(s, i++);
  o.UpdatedAt = stamp(s, i++);
  if (sqlite3_column_type(s, i) == SQLITE_NULL) {
    o.DeletedAt.reset();
  } else {
    o.DeletedAt = stamp(s, i);
  }
}

void ReadItemRow(sqlite3_stmt* s, models::InvoiceItem& o) {
  int i = 0;
  o.ID = sqlite3_column_int64(s, i++);
  o.ProductName = text(s, i++);
  o.Unit = text(s, i++);
  o.Quantity = sqlite3_column_double(s, i++);
  o.Price = decimal(s, i++);
  o.Zw = sqlite3_column_int64(s, i++) != 0;
  // A NULL rate reads as 0.0 here, since sqlite3_column_double turns NULL into zero.
  o.VatRate = sqlite3_column_double(s, i++);
  o.InvoiceID = sqlite3_column_int64(s, i++);
  o.CreatedAt = stamp(s, i++);
  o.UpdatedAt = stamp(s, i++);
  if (sqlite3_column_type(s, i) == SQLITE_NULL) {
    o.DeletedAt.reset();
  } else {
    o.DeletedAt = stamp(s, i);
  }
}

std::string InvoiceColumns() { return columns(storage::ColumnNames<models::Invoice>(), "invoices"); }
std::string ItemColumns() { return columns(storage::ColumnNames<models::InvoiceItem>(), "invoice_items"); }

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Needs at least one value. With 25 rounds the index is 12, the true middle; an even count would
  // give the upper of the two middle values.
  return values[values.size() / 2];
}

}  // namespace quorvex::bench
