#pragma once
// Shared pieces of the storage benchmarks: a scratch folder, sample invoices, the raw-SQLite reference
// reader of a row into the records, and a timer.

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/quorvex/models/invoice.h"

namespace quorvex::bench {

// A fresh folder for database files (memory-backed when /dev/shm exists, so the figures measure the
// code rather than the disk's flushes), removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Creates the program's five tables in the file.
void CreateSchema(const std::string& path);

// An invoice dated in `year` with `lines` lines of products "Product 0".. at fixed prices.
models::Invoice SampleInvoice(int number, int year, int lines);

// The raw reference: opens the file like the program does (busy timeout 5 s) with sqlite3 directly.
sqlite3* OpenRaw(const std::string& path);
sqlite3_stmt* PrepareRaw(sqlite3* db, const std::string& sql);
void ExecRaw(sqlite3* db, const char* sql);

// Reads the current row of a statement selecting the table's columns in table order.
void ReadInvoiceRow(sqlite3_stmt* s, models::Invoice& out);
void ReadItemRow(sqlite3_stmt* s, models::InvoiceItem& out);

// Column lists in table order ("`id`,`invoice_vat`,...") for hand-written SQL.
std::string InvoiceColumns();
std::string ItemColumns();

using Clock = std::chrono::steady_clock;
double MillisSince(Clock::time_point start);
double Median(std::vector<double> values);

}  // namespace quorvex::bench
