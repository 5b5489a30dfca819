#include "initializers/database.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "initializers/backup.h"
#include "utils/log.h"

namespace quorvex::initializers {

namespace {
std::atomic<std::shared_ptr<storage::Database>> handle;
}

storage::Database& DB() {
  // The handle holds its own reference until it is replaced, which happens only at start-up (or
  // between tests), never while requests run.
  std::shared_ptr<storage::Database> current = handle.load();
  if (!current) throw std::logic_error("database is not connected");
  return *current;
}

void SetDB(std::shared_ptr<storage::Database> db) { handle.store(std::move(db)); }

void ConnectToDB(const std::string& path, const std::vector<storage::TableSchema>& records,
                 const SeedAction& seed) {
  std::error_code ec;
  bool isNew = std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
  if (isNew) LogLine("Database file does not exist");
  std::shared_ptr<storage::Database> db;
  try {
    db = std::make_shared<storage::Database>(path);
  } catch (const std::exception&) {
    throw std::runtime_error("failed to connect database");
  }
  SetDB(db);
  if (isNew) {
    LogLine("Performing migrate");
    migrate(records, seed);
    return;
  }
  upgrade(records);
}

void upgrade(const std::vector<storage::TableSchema>& records) {
  storage::SchemaUpgrade changes;
  try {
    storage::Connection connection = DB().Acquire();
    // A file that has every table and column is not written: the write lock would wait for every
    // reader of the file, the start's own backup among them.
    if (!storage::NeedsUpgrade(connection, records)) return;
    // The start's backup holds the file as it was before any change: a schema change waits for it.
    if (BackupInBackground()) AwaitBackgroundBackup();
    changes = storage::UpgradeTables(connection, records);
  } catch (const std::exception& e) {
    LogLine(std::string("database upgrade failed, nothing changed: ") + e.what());
    throw std::runtime_error("failed to upgrade database");
  }
  for (const std::string& table : changes.createdTables)
    LogLine("Database upgrade: table " + table + " created");
  for (const std::string& column : changes.addedColumns)
    LogLine("Database upgrade: column " + column + " added");
}

void migrate(const std::vector<storage::TableSchema>& records, const SeedAction& seed) {
  LogLine("Database does not exists. Init database..");
  storage::Database& db = DB();
  {
    storage::Connection connection = db.Acquire();
    storage::DropTables(connection, records);
    try {
      storage::CreateTables(connection, records);
    } catch (const std::exception& e) {
      Print(std::string(e.what()) + "\n");
    }
  }
  if (seed) seed(db);
  LogLine("Database init success.");
}

}  // namespace quorvex::initializers
