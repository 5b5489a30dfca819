#include "platform/storage/schema.h"

#include <set>

namespace quorvex::storage {

void DropTables(Connection& connection, const std::vector<TableSchema>& tables) {
  for (const TableSchema& t : tables) {
    try {
      connection.Raw().exec("DROP TABLE IF EXISTS `" + t.table + "`");
    } catch (const std::exception&) {
      // A table that cannot be dropped is reported by the creation that follows.
    }
  }
}

void CreateTables(Connection& connection, const std::vector<TableSchema>& tables) {
  // All or nothing: a half-created schema would fail later in less obvious ways.
  Transaction tx(connection);
  for (const TableSchema& t : tables) {
    connection.Raw().exec(t.createTable);
    connection.Raw().exec(t.createIndex);
  }
  tx.Commit();
}

namespace {

std::set<std::string> existingColumns(Connection& connection, const std::string& table) {
  std::set<std::string> names;
  SQLite::Statement info(connection.Raw(), "SELECT name FROM pragma_table_info(?)");
  info.bind(1, table);
  while (info.executeStep()) names.insert(info.getColumn(0).getString());
  return names;
}

}  // namespace

bool NeedsUpgrade(Connection& connection, const std::vector<TableSchema>& tables) {
  for (const TableSchema& t : tables) {
    const std::set<std::string> present = existingColumns(connection, t.table);
    if (present.empty()) return true;
    for (const ColumnSchema& column : t.columns)
      if (present.count(column.name) == 0) return true;
  }
  return false;
}

SchemaUpgrade UpgradeTables(Connection& connection, const std::vector<TableSchema>& tables) {
  SchemaUpgrade upgrade;
  Transaction tx(connection);
  for (const TableSchema& t : tables) {
    const std::set<std::string> present = existingColumns(connection, t.table);
    if (present.empty()) {
      connection.Raw().exec(t.createTable);
      connection.Raw().exec(t.createIndex);
      upgrade.createdTables.push_back(t.table);
      continue;
    }
    for (const ColumnSchema& column : t.columns) {
      if (present.count(column.name) != 0) continue;
      connection.Raw().exec("ALTER TABLE `" + t.table + "` ADD COLUMN " + column.definition);
      upgrade.addedColumns.push_back(t.table + "." + column.name);
    }
  }
  tx.Commit();
  return upgrade;
}

}  // namespace quorvex::storage
