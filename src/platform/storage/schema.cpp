#include "platform/storage/schema.h"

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

}  // namespace quorvex::storage
