/*
 * Column names cannot be bound as SQL parameters, so both functions splice them into the
 * statement's text, and each first checks them against known names and throws before any SQL runs.
 */
#include "apps/quorvex/models/settings_queries.h"

#include <stdexcept>

#include "apps/quorvex/models/settings.h"
#include "platform/storage/query.h"

namespace quorvex::models {

void ClearSettingsText(storage::Connection& tx, uint64_t id, const std::vector<std::string>& columns) {
  // Without names the row stays untouched, its updated_at included.
  if (columns.empty()) return;
  std::string sql = "UPDATE `settings` SET ";
  for (const std::string& column : columns) {
    bool known = false;
    // Compares the column name, not the JSON key: "address1" passes, "address_1" throws.
    storage::ForEachField<Settings>([&](const auto& field) { known = known || field.info.column == column; });
    if (!known) throw std::invalid_argument("not a column of the settings: " + column);
    // The trailing comma is needed because the updated_at assignment follows.
    sql += "`" + column + "` = '', ";
  }
  sql += "`updated_at` = ? WHERE `id` = ?";
  tx.Exec(sql, {storage::FormatTimestamp(storage::Now()), static_cast<int64_t>(id)});
}

std::string StoredNumberingPattern(storage::Connection& connection, std::string_view column) {
  if (column != "numbering" && column != "correction_numbering" && column != "proforma_numbering") {
    throw std::invalid_argument("not a numbering column: " + std::string(column));
  }
  // A row 1 marked deleted counts as no row.
  auto statement = connection.Prepare("SELECT `" + std::string(column) +
                                      "` FROM `settings` WHERE `id` = 1 AND `deleted_at` IS NULL");
  if (statement->executeStep() && !statement->getColumn(0).isNull())
    return statement->getColumn(0).getString();
  return "";
}

}  // namespace quorvex::models
