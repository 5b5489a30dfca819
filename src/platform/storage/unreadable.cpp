#include "platform/storage/unreadable.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "utils/log.h"

namespace quorvex::storage {

namespace {
thread_local SkipUnreadableRows* active = nullptr;
}

SkipUnreadableRows::SkipUnreadableRows() : previous_(active) { active = this; }

SkipUnreadableRows::~SkipUnreadableRows() { active = previous_; }

namespace {

// The whole number in the named column of the current row; 0 when there is no such column.
int64_t numberIn(SQLite::Statement& statement, std::string_view column) {
  if (column.empty()) return 0;
  try {
    return statement.getColumn(statement.getColumnIndex(std::string(column).c_str())).getInt64();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

bool NoteUnreadableRow(std::string_view table, std::string_view foreignKey, SQLite::Statement& statement,
                       const std::exception& failure) {
  if (active == nullptr) return false;
  UnreadableRow row{std::string(table), numberIn(statement, "id"), numberIn(statement, foreignKey),
                    failure.what()};
  Logf("error:  {} row {} cannot be read and is left out: {}", row.table, row.id, row.reason);
  active->rows_.push_back(std::move(row));
  return true;
}

}  // namespace quorvex::storage
