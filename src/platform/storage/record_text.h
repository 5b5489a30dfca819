#pragma once
// The default text form of a described record for log lines: its fields' values in declaration order
// between braces, separated by blanks ("{7 true 2025-03-05 ...}"); absent values are "<nil>", lists
// are their elements between brackets.

#include <optional>
#include <string>
#include <type_traits>

#include "platform/storage/record.h"

namespace quorvex::storage {

namespace record_text_detail {

std::string FloatText(float value);
std::string FloatText(double value);

template <class T>
std::string valueText(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return FloatText(value);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return FormatTimestamp(value);
  } else if constexpr (IsList<T>::value) {
    std::string out = "[";
    for (const auto& element : value) out += (out.size() > 1 ? " " : "") + valueText(element);
    return out + "]";
  } else if constexpr (requires {
                         value.has_value();
                         *value;
                       }) {
    return value.has_value() ? valueText(*value) : "<nil>";
  } else if constexpr (DescribedRecord<T>) {
    std::string out = "{";
    ForEachField<T>(
        [&](const auto& field) { out += (out.size() > 1 ? " " : "") + valueText(value.*(field.member)); });
    return out + "}";
  } else if constexpr (requires {
                         value.IsSet();
                         value.Text();
                       }) {
    return value.IsSet() ? value.Text() : "<nil>";
  } else if constexpr (requires { TextOf(value); }) {
    return std::string(TextOf(value));
  } else if constexpr (requires { value.String(); }) {
    return value.String();
  } else {
    return "?";
  }
}

}  // namespace record_text_detail

template <DescribedRecord R>
std::string RecordText(const R& record) {
  return record_text_detail::valueText(record);
}

}  // namespace quorvex::storage
