#pragma once
// How each field type is written into a statement and read back from a column. Types of the program
// (dates) add their own BindValue/ReadValue beside them, found by argument-dependent lookup.
//
// Stored forms: booleans 1/0; 32-bit floats and doubles as 64-bit REAL; decimals as their text (NUMERIC
// columns turn it into INTEGER or REAL, and all three read back into the decimal); timestamps as local-time
// text with fraction and zone offset; absent optionals as NULL.

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>

#include "platform/money/decimal.h"
#include "platform/storage/database.h"
#include "platform/storage/timestamp.h"

namespace quorvex::storage {

inline void BindValue(SQLite::Statement& s, int i, const std::string& v) { s.bind(i, v); }
inline void BindValue(SQLite::Statement& s, int i, bool v) { s.bind(i, static_cast<int64_t>(v ? 1 : 0)); }
inline void BindValue(SQLite::Statement& s, int i, int64_t v) { s.bind(i, v); }
inline void BindValue(SQLite::Statement& s, int i, uint64_t v) { s.bind(i, static_cast<int64_t>(v)); }
inline void BindValue(SQLite::Statement& s, int i, float v) { s.bind(i, static_cast<double>(v)); }
inline void BindValue(SQLite::Statement& s, int i, double v) { s.bind(i, v); }
inline void BindValue(SQLite::Statement& s, int i, const money::Decimal& v) { s.bind(i, v.String()); }
inline void BindValue(SQLite::Statement& s, int i, const Timestamp& v) { s.bind(i, FormatTimestamp(v)); }
inline void BindValue(SQLite::Statement& s, int i, const Value& v) {
  std::visit(
      [&](const auto& x) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::nullptr_t>) {
          s.bind(i);
        } else {
          s.bind(i, x);
        }
      },
      v);
}
template <class T>
void BindValue(SQLite::Statement& s, int i, const std::optional<T>& v) {
  if (v) {
    BindValue(s, i, *v);
  } else {
    s.bind(i);
  }
}

void ReadValue(const SQLite::Column& c, std::string& v);
void ReadValue(const SQLite::Column& c, bool& v);
void ReadValue(const SQLite::Column& c, int64_t& v);
void ReadValue(const SQLite::Column& c, uint64_t& v);
void ReadValue(const SQLite::Column& c, float& v);
void ReadValue(const SQLite::Column& c, double& v);
void ReadValue(const SQLite::Column& c, money::Decimal& v);
void ReadValue(const SQLite::Column& c, Timestamp& v);
template <class T>
void ReadValue(const SQLite::Column& c, std::optional<T>& v) {
  if (c.isNull()) {
    v.reset();
  } else {
    T inner{};
    ReadValue(c, inner);
    v = std::move(inner);
  }
}

}  // namespace quorvex::storage
