/*
 * Gives each test a new database with the tables of the program's models, and reads stored values
 * back past the storage layer. The constructor opens the database and creates the tables; Scalar
 * runs SQL on its own read-only connection, and TypeOf builds on it.
 */
#include "support/storage_fixture.h"

#include <fmt/format.h>

#include "apps/quorvex/models/customer.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/product.h"
#include "apps/quorvex/models/settings.h"

namespace quorvex::testing {

std::vector<storage::TableSchema> ProgramSchema() {
  using namespace models;
  return {storage::SchemaOf<Settings>(), storage::SchemaOf<Product>(), storage::SchemaOf<Customer>(),
          storage::SchemaOf<Invoice>(), storage::SchemaOf<InvoiceItem>()};
}

// dir_ is declared before db_, so the folder exists when DbPath is used here and outlives the
// database.
StorageTest::StorageTest() : db_(std::make_unique<storage::Database>(DbPath())) {
  storage::Connection c = db_->Acquire();
  storage::CreateTables(c, ProgramSchema());
}

std::string StorageTest::Scalar(const std::string& sql) {
  SQLite::Database raw(DbPath(), SQLite::OPEN_READONLY, storage::kBusyTimeoutMs);
  SQLite::Statement q(raw, sql);
  // No row and NULL both give "", the same as a stored empty text.
  if (!q.executeStep() || q.getColumn(0).isNull()) return "";
  return q.getColumn(0).getString();
}

std::string StorageTest::TypeOf(const std::string& table, const std::string& column, uint64_t id) {
  return Scalar(fmt::format("SELECT typeof(`{}`) FROM `{}` WHERE id = {}", column, table, id));
}

}  // namespace quorvex::testing
