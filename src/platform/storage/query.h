#pragma once
// Reads and writes of described records. Every read adds "deleted_at IS NULL" (soft deletion); every
// write runs in its own transaction (or a savepoint inside the caller's) with the record's hooks inside
// it, so an exception from a hook undoes the whole write.
//
// Hooks a record type may have (detected, all optional):
//   void BeforeSave(Connection&)    before every insert and update
//   void BeforeCreate(Connection&)  before every insert, after BeforeSave
//   void BeforeDelete(Connection&)  before a soft delete
//   static void AfterFind(Connection&, std::vector<R>&)  after every query that loads records
//   static constexpr std::string_view kSavedByHooks[]    fields BeforeSave computes, written on update
//
// Condition texts and order texts are pasted into the SQL: they must be the program's own literals
// (values go in as bound parameters) or, for orders, checked against ColumnNames<R>() first.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/storage/codec.h"
#include "platform/storage/database.h"
#include "platform/storage/record.h"
#include "platform/storage/unreadable.h"

namespace quorvex::storage {

struct Query {
  Query() = default;
  Query(std::string where, std::vector<Value> args = {}, std::string order = {}, int64_t limit = -1)
      : where(std::move(where)), args(std::move(args)), order(std::move(order)), limit(limit) {}

  std::string where;        // condition with ? placeholders; empty: all live rows
  std::vector<Value> args;  // bound to the placeholders in order
  std::string order;        // ORDER BY text, checked by the caller; empty: the database's own order
  int64_t limit = -1;       // negative: no limit
  // When not empty, the columns read (Scan only): the record's other fields keep their defaults, so a
  // list that shows a few of a wide record's fields neither reads nor copies the rest.
  std::vector<std::string> columns;
};

// What saving a record does with its list of associated records (an invoice's lines).
enum class SaveLines {
  Skip,       // the lines are not written
  Relink,     // new lines are inserted; a line whose id exists is only linked to this record
  Overwrite,  // new lines are inserted; a line whose id exists is overwritten in every column but
              // id and created_at
};

namespace detail {

template <class R>
concept HasBeforeSave = requires(R& r, Connection& c) {
  r.BeforeSave(c);
};
template <class R>
concept HasBeforeCreate = requires(R& r, Connection& c) {
  r.BeforeCreate(c);
};
template <class R>
concept HasBeforeDelete = requires(R& r, Connection& c) {
  r.BeforeDelete(c);
};
template <class R>
concept HasAfterFind = requires(std::vector<R>& v, Connection& c) {
  R::AfterFind(c, v);
};
template <class R>
concept HasSavedByHooks = requires {
  R::kSavedByHooks;
};

inline bool isBookkeeping(std::string_view column) {
  return column == "id" || column == "created_at" || column == "updated_at" || column == "deleted_at";
}

template <class T>
constexpr bool isColumnType = !IsList<T>::value;

template <DescribedRecord R>
const std::string& selectSQL() {
  static const std::string sql = [] {
    std::string table(TableName<R>());
    std::string s = "SELECT ";
    bool first = true;
    for (std::string_view column : ColumnNames<R>()) {
      s += (first ? "`" : ",`") + table + "`.`" + std::string(column) + "`";
      first = false;
    }
    return s + " FROM `" + table + "`";
  }();
  return sql;
}

template <DescribedRecord R>
void readRow(SQLite::Statement& statement, R& record) {
  int index = 0;
  ForEachField<R>([&](const auto& field) {
    using T = typename std::decay_t<decltype(field)>::Type;
    if constexpr (isColumnType<T>) ReadValue(statement.getColumn(index++), record.*(field.member));
  });
}

// The SELECT of only the named columns (those the record has, in the record's order), and which of
// the record's columns it reads.
template <DescribedRecord R>
std::string selectColumnsSQL(const std::vector<std::string>& wanted, std::vector<bool>& read) {
  std::string table(TableName<R>());
  std::string s = "SELECT ";
  bool first = true;
  read.clear();
  for (std::string_view column : ColumnNames<R>()) {
    const bool named = std::find(wanted.begin(), wanted.end(), column) != wanted.end();
    read.push_back(named);
    if (!named) continue;
    s += (first ? "`" : ",`") + table + "`.`" + std::string(column) + "`";
    first = false;
  }
  if (first) s += "`" + table + "`.`id`";  // none of the names is a column: the id alone, unread
  return s + " FROM `" + table + "`";
}

template <DescribedRecord R>
void readColumns(SQLite::Statement& statement, R& record, const std::vector<bool>& read) {
  int index = 0;
  size_t column = 0;
  ForEachField<R>([&](const auto& field) {
    using T = typename std::decay_t<decltype(field)>::Type;
    if constexpr (isColumnType<T>) {
      if (read[column++]) ReadValue(statement.getColumn(index++), record.*(field.member));
    }
  });
}

template <class T>
void setDefault(T& value, std::string_view text) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::optional<bool>>) {
    value = text == "true";
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = std::string(text.substr(1, text.size() - 2));  // "pl" → pl
  } else if constexpr (std::is_floating_point_v<T>) {
    value = static_cast<T>(std::stod(std::string(text)));
  } else if constexpr (std::is_same_v<T, std::optional<float>> || std::is_same_v<T, std::optional<double>>) {
    value = static_cast<typename T::value_type>(std::stod(std::string(text)));
  } else if constexpr (std::is_integral_v<T>) {
    value = static_cast<T>(std::stoll(std::string(text)));
  } else if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
    value = std::stoll(std::string(text));
  } else if constexpr (std::is_same_v<T, money::Decimal>) {
    value = money::Decimal::FromString(text);
  }
}

// Zero values of fields that have a column default take the default, in the record too.
template <DescribedRecord R>
void applyDefaults(R& record) {
  ForEachField<R>([&](const auto& field) {
    if (!field.info.defaultValue.empty() && IsZero(record.*(field.member))) {
      setDefault(record.*(field.member), field.info.defaultValue);
    }
  });
}

enum class OnConflict { None, Relink, Overwrite };

template <DescribedRecord R>
std::string insertSQL(bool withId, OnConflict conflict) {
  std::string table(TableName<R>());
  std::string columns, marks;
  for (std::string_view column : ColumnNames<R>()) {
    if (column == "id" && !withId) continue;
    columns += (columns.empty() ? "`" : ",`") + std::string(column) + "`";
    marks += marks.empty() ? "?" : ",?";
  }
  std::string sql = "INSERT INTO `" + table + "` (" + columns + ") VALUES (" + marks + ")";
  if (conflict == OnConflict::Relink) {
    std::string fk(Describe<R>().foreignKey.column);
    sql += " ON CONFLICT (`id`) DO UPDATE SET `" + fk + "`=excluded.`" + fk + "`";
  } else if (conflict == OnConflict::Overwrite) {
    std::string sets;
    for (std::string_view column : ColumnNames<R>()) {
      if (column == "id" || column == "created_at") continue;
      sets += (sets.empty() ? "`" : ",`") + std::string(column) + "`=excluded.`" + std::string(column) + "`";
    }
    sql += " ON CONFLICT (`id`) DO UPDATE SET " + sets;
  }
  return sql;
}

template <DescribedRecord R>
const std::string& cachedInsertSQL(bool withId, OnConflict conflict) {
  static const std::array<std::string, 6> variants = {
      insertSQL<R>(false, OnConflict::None), insertSQL<R>(true, OnConflict::None),
      insertSQL<R>(false, OnConflict::None), insertSQL<R>(true, OnConflict::Relink),
      insertSQL<R>(false, OnConflict::None), insertSQL<R>(true, OnConflict::Overwrite)};
  return variants[static_cast<size_t>(conflict) * 2 + (withId ? 1 : 0)];
}

// Writes one row (defaults and timestamps applied); sets the record's new id.
template <DescribedRecord R>
void insertRow(Connection& connection, R& record, OnConflict conflict, const Timestamp& now) {
  applyDefaults(record);
  if (record.CreatedAt.IsZero()) record.CreatedAt = now;
  record.UpdatedAt = now;
  bool withId = record.ID != 0;
  auto statement = connection.Prepare(cachedInsertSQL<R>(withId, conflict));
  int index = 1;
  ForEachField<R>([&](const auto& field) {
    using T = typename std::decay_t<decltype(field)>::Type;
    if constexpr (isColumnType<T>) {
      if (field.info.column == "id" && !withId) return;
      BindValue(*statement, index++, record.*(field.member));
    }
  });
  statement->exec();
  if (!withId) record.ID = static_cast<uint64_t>(connection.LastInsertRowid());
}

// Saves the records of each list field (an invoice's lines) after their owner, linked to it.
template <DescribedRecord R>
void saveAssociations(Connection& connection, R& record, SaveLines mode, const Timestamp& now) {
  if (mode == SaveLines::Skip) return;
  ForEachField<R>([&](const auto& field) {
    using T = typename std::decay_t<decltype(field)>::Type;
    if constexpr (IsList<T>::value) {
      using Child = typename T::value_type;
      // clang-format off
      std::string_view fkColumn = Describe<Child>().foreignKey.column;
      // clang-format on
      for (Child& child : record.*(field.member)) {
        ForEachField<Child>([&](const auto& childField) {
          using C = typename std::decay_t<decltype(childField)>::Type;
          if constexpr (std::is_same_v<C, uint64_t>) {
            if (childField.info.column == fkColumn) child.*(childField.member) = record.ID;
          }
        });
        insertRow(connection, child,
                  mode == SaveLines::Overwrite ? OnConflict::Overwrite : OnConflict::Relink, now);
      }
    }
  });
}

template <DescribedRecord R>
std::string whereLive(const std::string& condition) {
  std::string live = "`" + std::string(TableName<R>()) + "`.`deleted_at` IS NULL";
  return condition.empty() ? " WHERE " + live : " WHERE (" + condition + ") AND " + live;
}

inline void bindAll(SQLite::Statement& statement, const std::vector<Value>& args, int first = 1) {
  for (const Value& value : args) BindValue(statement, first++, value);
}

}  // namespace detail

// Calls fn(R&&) for each live record matching the query, as the rows arrive, without AfterFind (the
// caller places the records itself). A row that cannot be read fails the call, or is left out and
// noted inside a SkipUnreadableRows scope. The connection is busy with the query until it returns.
template <DescribedRecord R, class Fn>
void Scan(Connection& connection, const Query& query, Fn&& fn) {
  std::vector<bool> read;
  std::string sql =
      (query.columns.empty() ? detail::selectSQL<R>() : detail::selectColumnsSQL<R>(query.columns, read)) +
      detail::whereLive<R>(query.where);
  if (!query.order.empty()) sql += " ORDER BY " + query.order;
  if (query.limit >= 0) sql += " LIMIT " + std::to_string(query.limit);
  auto statement = connection.Prepare(sql);
  detail::bindAll(*statement, query.args);
  while (statement->executeStep()) {
    R record{};
    try {
      if (read.empty()) {
        detail::readRow(*statement, record);
      } else {
        detail::readColumns(*statement, record, read);
      }
    } catch (const std::exception& e) {
      if (!NoteUnreadableRow(TableName<R>(), Describe<R>().foreignKey.column, *statement, e)) throw;
      continue;
    }
    fn(std::move(record));
  }
}

// All live records matching the query; no error when there are none.
template <DescribedRecord R>
std::vector<R> Find(Connection& connection, const Query& query = {}) {
  std::vector<R> records;
  Scan<R>(connection, query, [&](R&& record) { records.push_back(std::move(record)); });
  if constexpr (detail::HasAfterFind<R>) {
    if (!records.empty()) R::AfterFind(connection, records);
  }
  return records;
}

// The first live match by the query's order, then by id (lowest first); throws RecordNotFound.
template <DescribedRecord R>
R First(Connection& connection, Query query) {
  std::string byId = "`" + std::string(TableName<R>()) + "`.`id`";
  query.order = query.order.empty() ? byId : query.order + "," + byId;
  query.limit = 1;
  std::vector<R> found = Find<R>(connection, query);
  if (found.empty()) throw RecordNotFound();
  return std::move(found.front());
}

// The live record with that id; throws RecordNotFound.
template <DescribedRecord R>
R FindByID(Connection& connection, uint64_t id) {
  return First<R>(connection,
                  Query{"`" + std::string(TableName<R>()) + "`.`id` = ?", {static_cast<int64_t>(id)}});
}

// Inserts the record (hooks BeforeSave, BeforeCreate, the row, then its lines): zero values with a
// column default take it, CreatedAt/UpdatedAt are set, and the new id is put into the record and its
// lines.
template <DescribedRecord R>
void Insert(Connection& connection, R& record, SaveLines lines = SaveLines::Relink) {
  Transaction tx(connection);
  if constexpr (detail::HasBeforeSave<R>) record.BeforeSave(connection);
  if constexpr (detail::HasBeforeCreate<R>) record.BeforeCreate(connection);
  Timestamp now = Now();
  detail::insertRow(connection, record, detail::OnConflict::None, now);
  detail::saveAssociations(connection, record, lines, now);
  tx.Commit();
}

// Partial update of the live row with model.ID: writes the fields of `changes` that are not zero values
// (a present optional and a set decimal are written even when false or zero) and the texts and flags
// whose JSON key is in `named`, whatever their value (a request that names a field with "" empties it),
// applying them to `model` first; then BeforeSave runs on `model`, and the fields it computes
// (kSavedByHooks) are written too; updated_at is set; the primary key is never written. `changes` may
// be `model` itself. Returns the number of rows changed: 0 when there is no such live row, and then
// nothing of the write is kept.
template <DescribedRecord R>
int Update(Connection& connection, R& model, const R& changes, SaveLines lines = SaveLines::Skip,
           std::span<const std::string> named = {}) {
  constexpr size_t fieldCount = std::tuple_size_v<std::decay_t<decltype(Describe<R>().fields)>>;
  std::array<bool, fieldCount> write{};
  size_t index = 0;
  ForEachField<R>([&](const auto& field) {
    using T = typename std::decay_t<decltype(field)>::Type;
    if constexpr (detail::isColumnType<T>) {
      // Only texts and flags: a named date or number that did not read stays as it was.
      constexpr bool emptiable = std::is_same_v<T, std::string> || std::is_same_v<T, bool>;
      const bool isNamed = emptiable && !field.info.json.empty() &&
                           std::find(named.begin(), named.end(), field.info.json) != named.end();
      if (!detail::isBookkeeping(field.info.column) && (isNamed || !IsZero(changes.*(field.member)))) {
        write[index] = true;
        if (&model != &changes) model.*(field.member) = changes.*(field.member);
      }
    }
    ++index;
  });

  Transaction tx(connection);
  if constexpr (detail::HasBeforeSave<R>) model.BeforeSave(connection);
  if constexpr (detail::HasSavedByHooks<R>) {
    index = 0;
    ForEachField<R>([&](const auto& field) {
      for (std::string_view name : R::kSavedByHooks) {
        if (name == field.info.name) write[index] = true;
      }
      ++index;
    });
  }
  Timestamp now = Now();
  model.UpdatedAt = now;

  std::string table(TableName<R>());
  std::string sql = "UPDATE `" + table + "` SET ";
  index = 0;
  ForEachField<R>([&](const auto& field) {
    if (write[index++]) sql += "`" + std::string(field.info.column) + "`=?,";
  });
  sql += "`updated_at`=? WHERE `" + table + "`.`id` = ? AND `" + table + "`.`deleted_at` IS NULL";

  int changed;
  {
    auto statement = connection.Prepare(sql);
    int bindIndex = 1;
    index = 0;
    ForEachField<R>([&](const auto& field) {
      using T = typename std::decay_t<decltype(field)>::Type;
      if constexpr (detail::isColumnType<T>) {
        if (write[index]) BindValue(*statement, bindIndex++, model.*(field.member));
      }
      ++index;
    });
    BindValue(*statement, bindIndex++, now);
    BindValue(*statement, bindIndex, model.ID);
    changed = statement->exec();
  }
  if (changed == 0) return 0;  // the transaction rolls back: hooks' writes go too
  detail::saveAssociations(connection, model, lines, now);
  tx.Commit();
  return changed;
}

// Sets one column (checked against the table's columns) and updated_at on the live rows matching the
// condition. Returns the number of rows changed.
template <DescribedRecord R>
int UpdateColumn(Connection& connection, const Query& where, std::string_view column, const Value& value) {
  bool known = false;
  for (std::string_view c : ColumnNames<R>()) known = known || c == column;
  if (!known || column == "id") throw Error("unknown column " + std::string(column));
  Transaction tx(connection);
  std::string sql = "UPDATE `" + std::string(TableName<R>()) + "` SET `" + std::string(column) +
                    "`=?,`updated_at`=?" + detail::whereLive<R>(where.where);
  int changed;
  {
    auto statement = connection.Prepare(sql);
    BindValue(*statement, 1, value);
    BindValue(*statement, 2, Now());
    detail::bindAll(*statement, where.args, 3);
    changed = statement->exec();
  }
  tx.Commit();
  return changed;
}

// Soft-deletes the record (BeforeDelete first): sets deleted_at on its row if still live. Returns the
// number of rows changed.
template <DescribedRecord R>
int Delete(Connection& connection, R& record) {
  Transaction tx(connection);
  if constexpr (detail::HasBeforeDelete<R>) record.BeforeDelete(connection);
  if (record.ID == 0) throw Error("WHERE conditions required");
  Timestamp now = Now();
  std::string table(TableName<R>());
  int changed;
  {
    auto statement = connection.Prepare("UPDATE `" + table + "` SET `deleted_at`=? WHERE `" + table +
                                        "`.`id` = ? AND `" + table + "`.`deleted_at` IS NULL");
    BindValue(*statement, 1, now);
    BindValue(*statement, 2, record.ID);
    changed = statement->exec();
  }
  tx.Commit();
  record.DeletedAt = now;
  return changed;
}

// Soft-deletes every live row matching a non-empty condition (no hooks). Returns the rows changed.
template <DescribedRecord R>
int DeleteWhere(Connection& connection, const Query& where) {
  if (where.where.empty()) throw Error("WHERE conditions required");
  Transaction tx(connection);
  int changed;
  {
    auto statement = connection.Prepare("UPDATE `" + std::string(TableName<R>()) + "` SET `deleted_at`=?" +
                                        detail::whereLive<R>(where.where));
    BindValue(*statement, 1, Now());
    detail::bindAll(*statement, where.args, 2);
    changed = statement->exec();
  }
  tx.Commit();
  return changed;
}

// A JSON array text of ids, for conditions such as "id IN (SELECT value FROM json_each(?))".
std::string IdList(const std::vector<uint64_t>& ids);

// The same operations on a connection borrowed for the call.
template <DescribedRecord R>
std::vector<R> Find(Database& db, const Query& query = {}) {
  Connection c = db.Acquire();
  return Find<R>(c, query);
}
template <DescribedRecord R>
R First(Database& db, Query query) {
  Connection c = db.Acquire();
  return First<R>(c, std::move(query));
}
template <DescribedRecord R>
R FindByID(Database& db, uint64_t id) {
  Connection c = db.Acquire();
  return FindByID<R>(c, id);
}
// The live record whose primary key equals `key` compared as a bound text value (so "7abc" finds
// nothing); throws RecordNotFound otherwise.
template <DescribedRecord R>
R FindByKeyText(Database& db, std::string_view key) {
  return First<R>(db, Query("`" + std::string(TableName<R>()) + "`.`id` = ?", {std::string(key)}));
}
template <DescribedRecord R>
void Insert(Database& db, R& record, SaveLines lines = SaveLines::Relink) {
  Connection c = db.Acquire();
  Insert(c, record, lines);
}
template <DescribedRecord R>
int Update(Database& db, R& model, const R& changes, SaveLines lines = SaveLines::Skip,
           std::span<const std::string> named = {}) {
  Connection c = db.Acquire();
  return Update(c, model, changes, lines, named);
}
template <DescribedRecord R>
int UpdateColumn(Database& db, const Query& where, std::string_view column, const Value& value) {
  Connection c = db.Acquire();
  return UpdateColumn<R>(c, where, column, value);
}
template <DescribedRecord R>
int Delete(Database& db, R& record) {
  Connection c = db.Acquire();
  return Delete(c, record);
}
template <DescribedRecord R>
int DeleteWhere(Database& db, const Query& where) {
  Connection c = db.Acquire();
  return DeleteWhere<R>(c, where);
}

}  // namespace quorvex::storage
