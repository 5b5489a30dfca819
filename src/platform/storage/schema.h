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
  // clang-format off
  const auto& d = Describe<R>();
  // clang-format on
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

// One column as ALTER TABLE … ADD COLUMN writes it: name, declaration and default.
struct ColumnSchema {
  std::string name;
  std::string definition;  // "`name` declaration [DEFAULT value]"
};

// One record type's part of the schema, without its C++ type.
struct TableSchema {
  std::string table;
  std::string createTable;
  std::string createIndex;
  std::vector<ColumnSchema> columns;  // in the order of the record's description
};

template <DescribedRecord R>
std::vector<ColumnSchema> ColumnsOf() {
  std::vector<ColumnSchema> columns;
  ForEachField<R>([&](const auto& field) {
    const FieldInfo& f = field.info;
    if (f.column.empty()) return;
    std::string definition = "`" + std::string(f.column) + "` " + std::string(f.declaration);
    if (!f.defaultValue.empty()) definition += " DEFAULT " + std::string(f.defaultValue);
    columns.push_back(ColumnSchema{std::string(f.column), std::move(definition)});
  });
  return columns;
}

template <DescribedRecord R>
TableSchema SchemaOf() {
  return TableSchema{std::string(TableName<R>()), CreateTableSQL<R>(), CreateIndexSQL<R>(), ColumnsOf<R>()};
}

// DROP TABLE IF EXISTS for each table, ignoring errors.
void DropTables(Connection& connection, const std::vector<TableSchema>& tables);

// Creates every table followed by its index, in the order given, in one transaction. Throws on the
// first failure, and then none of them is created.
void CreateTables(Connection& connection, const std::vector<TableSchema>& tables);

// What UpgradeTables changed: the tables it created and the columns ("table.column") it added.
struct SchemaUpgrade {
  std::vector<std::string> createdTables;
  std::vector<std::string> addedColumns;
  bool Empty() const { return createdTables.empty() && addedColumns.empty(); }
};

// Brings a database made by an earlier version up to the described schema, in one transaction: a
// missing table is created with its index, a described column missing from an existing table is
// added after the existing ones (ALTER TABLE … ADD COLUMN). Nothing is dropped, renamed or rewritten;
// columns the description no longer names stay as they are. Throws on the first failure, and then
// nothing has changed.
SchemaUpgrade UpgradeTables(Connection& connection, const std::vector<TableSchema>& tables);

// Whether UpgradeTables would change anything (a table or a column is missing); reads only.
bool NeedsUpgrade(Connection& connection, const std::vector<TableSchema>& tables);

}  // namespace quorvex::storage
