#pragma once
// JSON form of described records (include only in the .cpp files that define a record's to_json and
// from_json: it pulls in nlohmann/json).
//
// Keys and order follow the record's table; fields without a JSON key are never written or read.
// Numbers and booleans with the string option (S) travel inside JSON strings both ways; on input such
// a field must hold a string with a valid literal of its type, or null: a bare number or boolean, or
// an empty string, throws JsonError. JSON null leaves a field as it was (an optional field, a decimal
// or a date becomes absent). A key that is not found exactly is matched without regard to case.

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/money/decimal_json.h"
#include "platform/storage/record.h"

namespace quorvex::storage {

// The request body does not decode into the record. Field() names the field that did not decode,
// as a path of field names below the record ("Price", "Items[0].Quantity"), or is empty when the
// body as a whole is wrong; Kind() says what the field wanted: "numeric" for numbers and decimals,
// "date" for dates, "type" for anything else (a kind given at construction stays).
class JsonError : public std::runtime_error {
 public:
  explicit JsonError(const std::string& message, std::string kind = {})
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& Field() const { return field_; }
  const std::string& Kind() const { return kind_; }
  // Puts the name of the field or list element ("Items", "[0]") that holds the failed value in
  // front of the path; the innermost call gives the kind.
  void Within(std::string_view name, std::string_view kind = "type") {
    if (kind_.empty()) kind_ = kind;
    if (field_.empty() || field_[0] == '[') {
      field_ = std::string(name) + field_;
    } else {
      field_ = std::string(name) + "." + field_;
    }
  }

 private:
  std::string field_;
  std::string kind_;
};

namespace json_detail {

std::string FloatText(float value);             // shortest text that reads back as the same float
std::string FloatText(double value);            // shortest text that reads back as the same double
std::string Describe(const nlohmann::json& j);  // "number", "string", ... for messages
bool ParseBool(const std::string& text, bool& out);
bool ParseInt(const std::string& text, int64_t& out);
bool ParseUint(const std::string& text, uint64_t& out);
bool ParseFloat(const std::string& text, float& out);
bool ParseFloat(const std::string& text, double& out);
// Throws JsonError naming the key, what was wanted and (shortened, never a nested value) what came;
// kind is the JsonError's Kind() (empty: the field's own kind, given by ReadRecordJson).
[[noreturn]] void Refuse(std::string_view key, std::string_view want, const nlohmann::json& got,
                         std::string_view kind = {});
// A finite double whose magnitude stays below kLargestNumber; throws JsonError for anything else.
double FiniteNumber(std::string_view key, const nlohmann::json& j);
// Magnitude limit of numbers read from a body: beyond it sums and products could leave the range of
// the database's REAL numbers.
inline constexpr double kLargestNumber = 1e15;
const nlohmann::json* FindKey(const nlohmann::json& object, std::string_view key);

// The kind of a refusal by a type with its own reader: "numeric" for decimals, "date" for dates,
// empty (the field's kind) for anything else.
template <class T>
std::string KindOf(const T&) {
  if constexpr (std::is_same_v<T, money::Decimal>) return "numeric";
  if constexpr (requires(const T& t) {
                  t.IsSet();
                  t.Text();
                })
    return "date";
  return {};
}

template <class T>
void write(nlohmann::json& j, const T& value, bool s) {
  if constexpr (std::is_same_v<T, bool>) {
    if (s) {
      j = value ? "true" : "false";
    } else {
      j = value;
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (s) {
      j = FloatText(value);
    } else {
      j = std::stod(FloatText(value));
    }
  } else if constexpr (std::is_integral_v<T>) {
    if (s) {
      j = std::to_string(value);
    } else {
      j = value;
    }
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    j = FormatTimestamp(value);
  } else if constexpr (IsList<T>::value) {
    j = nlohmann::json::array();
    for (const auto& element : value) j.push_back(element);
  } else {
    j = value;  // strings, and types with their own to_json (decimals, dates, records)
  }
}

template <class T>
void write(nlohmann::json& j, const std::optional<T>& value, bool s) {
  if (value) {
    write(j, *value, s);
  } else {
    j = nullptr;
  }
}

template <class T>
void read(const nlohmann::json& j, T& value, bool s, std::string_view key) {
  if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T> || std::is_integral_v<T>) {
    if (s) {
      constexpr const char* kind = std::is_same_v<T, bool> ? "type" : "numeric";
      if (!j.is_string()) Refuse(key, "a string holding a literal", j, kind);
      const auto& text = j.get_ref<const std::string&>();
      bool ok;
      if constexpr (std::is_same_v<T, bool>) {
        ok = ParseBool(text, value);
      } else if constexpr (std::is_floating_point_v<T>) {
        ok = ParseFloat(text, value);
      } else if constexpr (std::is_signed_v<T>) {
        int64_t v;
        ok = ParseInt(text, v);
        if (ok) value = static_cast<T>(v);
      } else {
        uint64_t v;
        ok = ParseUint(text, v);
        if (ok) value = static_cast<T>(v);
      }
      if (!ok) Refuse(key, "a string holding a valid literal", j, kind);
      if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value) || std::abs(value) >= kLargestNumber)
          Refuse(key, "a finite number", j, "numeric");
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) Refuse(key, "a boolean", j);
      value = j.get<bool>();
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!j.is_number()) Refuse(key, "a number", j, "numeric");
      value = static_cast<T>(FiniteNumber(key, j));
    } else if constexpr (std::is_signed_v<T>) {
      if (!j.is_number_integer() || (j.is_number_unsigned() && j.get<uint64_t>() > INT64_MAX)) {
        Refuse(key, "a whole number", j, "numeric");
      }
      value = j.get<int64_t>();
    } else {
      if (!j.is_number_unsigned()) Refuse(key, "a whole number of zero or more", j, "numeric");
      value = j.get<uint64_t>();
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) Refuse(key, "a string", j);
    value = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    if (!j.is_string()) Refuse(key, "a string", j);
    try {
      value = ParseTimestamp(j.get<std::string>());
    } catch (const std::runtime_error& e) {
      throw JsonError(e.what(), "date");
    }
  } else if constexpr (IsList<T>::value) {
    if (!j.is_array()) Refuse(key, "an array", j);
    value.clear();
    value.reserve(j.size());
    for (const auto& element : j) {
      typename T::value_type item{};
      try {
        if (!element.is_null()) from_json(element, item);
      } catch (JsonError& e) {
        e.Within("[" + std::to_string(value.size()) + "]");
        throw;
      }
      value.push_back(std::move(item));
    }
  } else {
    try {
      from_json(j, value);  // decimals, dates: their own readers
    } catch (const JsonError&) {
      throw;
    } catch (const std::exception& e) {
      throw JsonError(std::string("json: field \"") + std::string(key) + "\": " + e.what(), KindOf(value));
    }
  }
}

template <class T>
void read(const nlohmann::json& j, std::optional<T>& value, bool s, std::string_view key) {
  T inner{};
  read(j, inner, s, key);
  value = inner;
}

}  // namespace json_detail

// Writes the record as a JSON object.
template <DescribedRecord R>
void WriteRecordJson(nlohmann::json& j, const R& record) {
  j = nlohmann::json::object();
  ForEachField<R>([&](const auto& field) {
    if (field.info.json.empty()) return;
    json_detail::write(j[std::string(field.info.json)], record.*(field.member), field.info.stringOption);
  });
}

// Reads a JSON object into the record, field by field; keys it does not know are ignored.
// Throws JsonError when the JSON is not an object or a field's value has the wrong form.
template <DescribedRecord R>
void ReadRecordJson(const nlohmann::json& j, R& record) {
  if (j.is_null()) return;
  if (!j.is_object()) {
    throw JsonError(std::string("json: cannot read ") + json_detail::Describe(j) + " into " +
                    std::string(RecordName<R>()));
  }
  ForEachField<R>([&](const auto& field) {
    if (field.info.json.empty()) return;
    const nlohmann::json* value = json_detail::FindKey(j, field.info.json);
    if (value == nullptr) return;
    auto& member = record.*(field.member);
    using T = std::remove_reference_t<decltype(member)>;
    if (value->is_null()) {
      if constexpr (requires { member.reset(); }) {
        member.reset();
      } else if constexpr (std::is_same_v<T, money::Decimal>) {
        member = money::Decimal();
      } else if constexpr (requires { member.Reset(); }) {
        member.Reset();
      }
      return;
    }
    try {
      json_detail::read(*value, member, field.info.stringOption, field.info.json);
    } catch (JsonError& e) {
      e.Within(field.info.name, IsNumberField<T>::value ? "numeric" : "type");
      throw;
    }
  });
}

}  // namespace quorvex::storage
