#pragma once
// JSON text of described records, appended straight to a string: the same keys and values as
// WriteRecordJson, in the table's order, without building a JSON tree first. For long lists, where
// the tree costs more time and memory than reading the rows.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/money/decimal.h"
#include "platform/storage/record.h"
#include "platform/storage/timestamp.h"

namespace quorvex::storage {

namespace json_text {

// text as a JSON string: quotes, backslashes and control characters escaped; invalid UTF-8 is
// replaced by U+FFFD, as the program's other JSON answers do.
void AppendString(std::string& out, std::string_view text);

template <class T>
void Append(std::string& out, const T& value, bool s);
template <class T>
void Append(std::string& out, const std::optional<T>& value, bool s);

template <class T>
void AppendNumber(std::string& out, T value, bool s) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (s) out += '"';
  out.append(buffer, end);
  if (s) out += '"';
}

}  // namespace json_text

// Appends the record as a JSON object with the fields whose key keep(key) accepts.
template <DescribedRecord R, class Keep>
void AppendRecordJson(std::string& out, const R& record, Keep&& keep) {
  out += '{';
  bool first = true;
  ForEachField<R>([&](const auto& field) {
    if (field.info.json.empty() || !keep(std::string_view(field.info.json))) return;
    if (!first) out += ',';
    first = false;
    json_text::AppendString(out, field.info.json);
    out += ':';
    json_text::Append(out, record.*(field.member), field.info.stringOption);
  });
  out += '}';
}

// Appends the record as a JSON object.
template <DescribedRecord R>
void AppendRecordJson(std::string& out, const R& record) {
  AppendRecordJson(out, record, [](std::string_view) { return true; });
}

namespace json_text {

template <class T>
void Append(std::string& out, const T& value, bool s) {
  if constexpr (std::is_same_v<T, bool>) {
    if (s) out += '"';
    out += value ? "true" : "false";
    if (s) out += '"';
  } else if constexpr (std::is_arithmetic_v<T>) {
    AppendNumber(out, value, s);
  } else if constexpr (std::is_same_v<T, std::string>) {
    AppendString(out, value);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    AppendString(out, FormatTimestamp(value));
  } else if constexpr (std::is_same_v<T, money::Decimal>) {
    AppendString(out, value.String());
  } else if constexpr (requires(const T& t) {
                         t.IsSet();
                         t.Text();
                       }) {  // dates
    if (value.IsSet()) {
      AppendString(out, value.Text());
    } else {
      out += "null";
    }
  } else if constexpr (requires(const T& t) { TextOf(t); }) {  // values named by a text (a kind, a state)
    AppendString(out, TextOf(value));
  } else if constexpr (IsList<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      Append(out, element, false);
    }
    out += ']';
  } else if constexpr (DescribedRecord<T>) {
    AppendRecordJson(out, value);
  } else {
    static_assert(sizeof(T) == 0, "a field type without a JSON text form");
  }
}

template <class T>
void Append(std::string& out, const std::optional<T>& value, bool s) {
  if (value) {
    Append(out, *value, s);
  } else {
    out += "null";
  }
}

}  // namespace json_text

}  // namespace quorvex::storage
