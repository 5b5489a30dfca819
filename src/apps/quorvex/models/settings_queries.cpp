#include "apps/quorvex/models/settings_queries.h"

#include <stdexcept>

#include "apps/quorvex/models/settings.h"
#include "platform/storage/query.h"

namespace quorvex::models {

void ClearSettingsText(storage::Connection& tx, uint64_t id, const std::vector<std::string>& columns) {
  if (columns.empty()) return;
  std::string sql = "UPDATE `settings` SET ";
  for (const std::string& column : columns) {
    bool known = false;
    storage::ForEachField<Settings>([&](const auto& field) { known = known || field.info.column == column; });
    if (!known) throw std::invalid_argument("not a column of the settings: " + column);
    sql += "`" + column + "` = '', ";
  }
  sql += "`updated_at` = ? WHERE `id` = ?";
  tx.Exec(sql, {storage::FormatTimestamp(storage::Now()), static_cast<int64_t>(id)});
}

}  // namespace quorvex::models
