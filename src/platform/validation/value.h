#pragma once
// What a validation rule sees: the field's value reduced to a few kinds, its parameter, and the
// record that holds it.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace quorvex::validation {

// A field's value after its type function. Absent: a type function gave nothing (an unset decimal,
// an absent date); such a field fails every rule written on it unless its rules start with
// "omitempty". Nil: an optional value that holds nothing.
struct Value {
  enum class Kind { Absent, Nil, Text, Int, Uint, Float, Bool, List, Other };
  Kind kind = Kind::Absent;
  bool optional = false;  // an optional value that is present (whatever it holds)
  std::string text;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool b = false;
  std::size_t size = 0;  // the number of elements of a list

  // The zero value of its kind: empty text, 0, false, an empty list, nothing at all.
  bool IsZero() const;
  // The value as text: the text itself, decimal numbers, "true"/"false"; "" for nothing.
  std::string String() const;
};

// The record that holds the field under check, without its C++ type.
class RecordView {
 public:
  using Lookup = std::function<std::optional<Value>(std::string_view)>;
  RecordView(const void* record, const std::type_info& type, std::string_view typeName, Lookup lookup)
      : record_(record), type_(type), typeName_(typeName), lookup_(std::move(lookup)) {}

  std::string_view TypeName() const { return typeName_; }
  // The value of the record's field with that name, or nothing when the record has no such field.
  std::optional<Value> Field(std::string_view name) const { return lookup_(name); }
  // The record itself when it is an R, else nullptr.
  template <class R>
  const R* As() const {
    return std::type_index(type_) == std::type_index(typeid(R)) ? static_cast<const R*>(record_) : nullptr;
  }

 private:
  const void* record_;
  const std::type_info& type_;
  std::string_view typeName_;
  Lookup lookup_;
};

// One rule applied to one field.
class FieldLevel {
 public:
  FieldLevel(const Value& value, std::string_view name, std::string_view param, const RecordView* parent,
             const std::any& context)
      : value_(value), name_(name), param_(param), parent_(parent), context_(context) {}

  const Value& Field() const { return value_; }
  // The field's own name ("CName").
  std::string_view FieldName() const { return name_; }
  // The rule's parameter as written after "=", "" when none.
  std::string_view Param() const { return param_; }
  // The record that holds the field, or nullptr when the field stands alone.
  const RecordView* Parent() const { return parent_; }
  // What the caller handed to the check (for example an open database transaction), or empty.
  const std::any& Context() const { return context_; }

 private:
  const Value& value_;
  std::string_view name_;
  std::string_view param_;
  const RecordView* parent_;
  const std::any& context_;
};

// A rule: true when the field is valid.
using Rule = std::function<bool(const FieldLevel&)>;

}  // namespace quorvex::validation
