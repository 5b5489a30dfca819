#pragma once
// Record descriptions: each record type is described once, in a table of fields next to its struct,
// and everything else (schema, row mapping, JSON, partial updates, validation) is generic code over
// that table.
//
// A record type R makes its description known by a function found by argument-dependent lookup:
//   constexpr const auto& RecordOf(const R*) { return <the description>; }
// where the description is built with Describe<R>(...) from one Field per line (see F below).
// A field may also hold a value of the program's own type (a date, an enum such as a record's kind)
// whose BindValue, ReadValue, IsZero, to_json and from_json, and, for a value named by a text, TextOf,
// sit beside the type and are found by argument-dependent lookup.

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/money/decimal.h"
#include "platform/storage/timestamp.h"

namespace quorvex::storage {

// The string option of a JSON key: numbers and booleans marked S travel inside JSON strings.
enum JsonString : bool { N = false, S = true };

// What the table says about one field, without its C++ type.
struct FieldInfo {
  std::string_view name;          // the field's own name: "InvoiceNumber"
  std::string_view json;          // its JSON (and form) key, empty when it is never exchanged
  bool stringOption = false;      // (S): a number or boolean carried inside a JSON string
  std::string_view rules;         // the validation rule text, "required,min=3"
  std::string_view column;        // its column, empty for an association (a list of other records)
  std::string_view declaration;   // the column's declared type: "text", "integer NOT NULL"
  std::string_view defaultValue;  // what follows DEFAULT in the table definition, empty when none
};

template <class R, class T>
struct Field {
  using Record = R;
  using Type = T;
  FieldInfo info;
  T R::*member;
};

// One line of a record's table: field, member, JSON key, (S), rules, column, declaration, default.
template <class R, class T>
constexpr Field<R, T> F(std::string_view name, T R::*member, std::string_view json, JsonString s,
                        std::string_view rules, std::string_view column, std::string_view declaration,
                        std::string_view defaultValue = {}) {
  return Field<R, T>{FieldInfo{name, json, s == S, rules, column, declaration, defaultValue}, member};
}

// A declared (not enforced) foreign key: CONSTRAINT `name` FOREIGN KEY (`column`) REFERENCES
// `table`(`references`).
struct ForeignKey {
  std::string_view name, column, table, references;
};

template <class R, class... Fs>
struct RecordDescription {
  std::string_view name;   // the record's type name, "InvoiceItem"
  std::string_view table;  // its table, "invoice_items"
  ForeignKey foreignKey;   // name empty when the table has none
  std::tuple<Fs...> fields;
};

template <class R, class... Fs>
constexpr RecordDescription<R, Fs...> Describe(std::string_view name, std::string_view table,
                                               ForeignKey foreignKey, Fs... fields) {
  return RecordDescription<R, Fs...>{name, table, foreignKey, std::tuple<Fs...>(fields...)};
}

// The description of record type R.
template <class R>
constexpr const auto& Describe() {
  return RecordOf(static_cast<const R*>(nullptr));
}

template <class R>
concept DescribedRecord = requires {
  RecordOf(static_cast<const R*>(nullptr));
};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

// Numbers and decimals, also optional ones: the fields whose values a form or a body gives as numbers.
template <class T>
struct IsNumberField : std::bool_constant<std::is_same_v<T, money::Decimal> ||
                                          (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)> {};
template <class T>
struct IsNumberField<std::optional<T>> : IsNumberField<T> {};

// Calls fn(field) for each Field<R, T> of R's table, in declaration order.
template <class R, class Fn>
constexpr void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... field) { (fn(field), ...); }, Describe<R>().fields);
}

// Calls fn(const FieldInfo&, value&) for each field of a record, in declaration order; value is the
// member itself (const when the record is), so a visitor can read or write it with its own type.
template <class R, class Fn>
void VisitFields(R& record, Fn&& fn) {
  using Plain = std::remove_const_t<R>;
  ForEachField<Plain>([&](const auto& field) { fn(field.info, record.*(field.member)); });
}

// The record's type name and table name.
template <class R>
constexpr std::string_view RecordName() {
  return Describe<R>().name;
}
template <class R>
constexpr std::string_view TableName() {
  return Describe<R>().table;
}

// The columns of R's table, in table order (associations have none).
template <class R>
const std::vector<std::string_view>& ColumnNames() {
  static const std::vector<std::string_view> columns = [] {
    std::vector<std::string_view> out;
    ForEachField<R>([&](const auto& field) {
      if (!field.info.column.empty()) out.push_back(field.info.column);
    });
    return out;
  }();
  return columns;
}

// The field that stores in `column`, or nullptr.
template <class R>
const FieldInfo* FieldByColumn(std::string_view column) {
  const FieldInfo* found = nullptr;
  ForEachField<R>([&](const auto& field) {
    if (!found && field.info.column == column) found = &field.info;
  });
  return found;
}

// Zero values: the values a partial update leaves unwritten and that column defaults replace on insert.
// A present optional (even holding false or 0) and a set decimal (even zero) are not zero values.
inline bool IsZero(const std::string& v) { return v.empty(); }
inline bool IsZero(bool v) { return !v; }
inline bool IsZero(int64_t v) { return v == 0; }
inline bool IsZero(uint64_t v) { return v == 0; }
inline bool IsZero(float v) { return v == 0.0f; }
inline bool IsZero(double v) { return v == 0.0; }
inline bool IsZero(const money::Decimal& v) { return !v.IsSet(); }
inline bool IsZero(const Timestamp& v) { return v.IsZero(); }
template <class T>
bool IsZero(const std::optional<T>& v) {
  return !v.has_value();
}
template <class T>
bool IsZero(const std::vector<T>& v) {
  return v.empty();
}
template <class T>
requires requires(const T& t) { t.IsSet(); }
bool IsZero(const T& v) { return !v.IsSet(); }

}  // namespace quorvex::storage
