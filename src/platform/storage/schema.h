#pragma once
// Table definitions generated from record descriptions:
//   CREATE TABLE `products` (`id` integer,`name` text,...,`zw` numeric DEFAULT false,...,
//     PRIMARY KEY (`id`)[,CONSTRAINT `fk` FOREIGN KEY (`col`) REFERENCES `table`(`id`)])
//   CREATE INDEX `idx_products_deleted_at` ON `products`(`deleted_at`)

#include <string>
#include <vector>

#include "platform/storage/database.h"
#include "platform/storage/record.h"

namespace quorvex::storage {

template <DescribedRecord R>
std::string CreateTableSQL() {
  const auto& d = Describe<R>();
  std::string sql = "CREATE TABLE `" + std::string(d.table) + "` (";
  ForEachField<R>([&](const auto& field) {
    const FieldInfo& f = field.info;
    if (f.column.empty()) return;
    sql += "`" + std::string(f.column) + "` " + std::string(f.declaration);
    if (!f.defaultValue.empty()) sql += " DEFAULT " + std::string(f.defaultValue);
    sql += ",";
  });
  sql += "PRIMARY KEY (`id`)";
  if (!d.foreignKey.name.empty()) {
    const ForeignKey& fk = d.foreignKey;
    sql += ",CONSTRAINT `" + std::string(fk.name) + "` FOREIGN KEY (`" + std::string(fk.column) +
           "`) REFERENCES `" + std::string(fk.table) + "`(`" + std::string(fk.references) + "`)";
  }
  return sql + ")";
}

template <DescribedRecord R>
std::string CreateIndexSQL() {
  std::string table(TableName<R>());
  return "CREATE INDEX `idx_" + table + "_deleted_at` ON `" + table + "`(`deleted_at`)";
}

// One record type's part of the schema, without its C++ type.
struct TableSchema {
  std::string table;
  std::string createTable;
  std::string createIndex;
};

template <DescribedRecord R>
TableSchema SchemaOf() {
  return TableSchema{std::string(TableName<R>()), CreateTableSQL<R>(), CreateIndexSQL<R>()};
}

// DROP TABLE IF EXISTS for each table, ignoring errors.
void DropTables(Connection& connection, const std::vector<TableSchema>& tables);

// Creates every table followed by its index, in the order given, in one transaction. Throws on the
// first failure, and then none of them is created.
void CreateTables(Connection& connection, const std::vector<TableSchema>& tables);

}  // namespace quorvex::storage
