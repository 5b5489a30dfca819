#pragma once
// Rows that cannot be read into their record (a non-finite number, text that is not UTF-8, a date out
// of range, written by another program or an earlier version). A list must not fail because of one
// of them: inside a SkipUnreadableRows scope the reads of this thread leave such rows out and note
// them, so that the list answers the others and names the bad ones. Outside a scope a bad row fails
// the read as before (a read by id reports it).

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Statement;
}

namespace quorvex::storage {

struct UnreadableRow {
  std::string table;
  int64_t id = 0;
  int64_t parentId = 0;  // the row's foreign key (an invoice line's invoice), 0 when it has none
  std::string reason;
};

class SkipUnreadableRows {
 public:
  SkipUnreadableRows();
  ~SkipUnreadableRows();
  SkipUnreadableRows(const SkipUnreadableRows&) = delete;
  SkipUnreadableRows& operator=(const SkipUnreadableRows&) = delete;

  // The rows left out so far, in the order they were met.
  const std::vector<UnreadableRow>& Rows() const { return rows_; }

 private:
  friend bool NoteUnreadableRow(std::string_view, std::string_view, SQLite::Statement&,
                                const std::exception&);
  std::vector<UnreadableRow> rows_;
  SkipUnreadableRows* previous_;
};

// Notes the statement's current row (its "id" column, and the foreign key column when one is named)
// as unreadable for the failure and returns true when a SkipUnreadableRows scope is active on this
// thread; returns false otherwise.
bool NoteUnreadableRow(std::string_view table, std::string_view foreignKey, SQLite::Statement& statement,
                       const std::exception& failure);

}  // namespace quorvex::storage
