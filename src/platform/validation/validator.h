#pragma once
// The rule engine: checks a described record against the rule texts of its table ("required,min=3").
//
// A field's rules are a comma-separated list evaluated from left to right; the first one that fails is
// reported and the field's later rules are not evaluated. "omitempty" first in the list skips the
// other rules while the field holds its zero value. "dive" on a list checks each element (a described
// record is checked field by field, with the path "Invoice.Items[0].ProductName"). Fields are checked
// in their declaration order, so the failures come in that order.
//
// Built-in rules: "required", "min", "max", "numeric", "email", "required_if", and "multiline" (a mark
// that passes, read by the character rules of validation/texts.h). Further rules and type
// functions (which turn values such as decimals and dates into text, or into nothing) are registered
// before the engine is shared; afterwards it is only read and may check records on several threads.

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/storage/record.h"
#include "platform/validation/value.h"

namespace quorvex::validation {

// One failed rule.
struct FieldError {
  std::string path;   // "Invoice.Items[0].ProductName"
  std::string field;  // the field's own name, "ProductName"
  std::string rule;   // "required"
  std::string param;  // the rule's parameter as written, "" when none
};

// Refers to a rule that was never registered: a fault of the record's table, not of the input.
class UndefinedRule : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Validator {
 public:
  // An engine with the built-in rules.
  Validator();

  // Adds or replaces a rule under its name. A rule runs on an optional value that holds nothing only
  // when runOnNil is set ("required", "required_if"); otherwise such a value fails it.
  void RegisterValidation(std::string name, Rule rule, bool runOnNil = false);

  // Adds the type function of T: what the rules see of a T field, as text, or nothing (which fails
  // every rule on the field unless it starts with "omitempty").
  template <class T>
  void RegisterTypeFunc(std::function<std::optional<std::string>(const T&)> fn) {
    typeFuncs_[std::type_index(typeid(T))] = [fn = std::move(fn)](const void* value) {
      return fn(*static_cast<const T*>(value));
    };
  }

  // Checks the record; the failures in field order, nothing when it is valid. The context is handed
  // to every rule (FieldLevel::Context). Throws UndefinedRule for a rule name that is not registered.
  template <storage::DescribedRecord R>
  std::vector<FieldError> Struct(const R& record, const std::any& context = {}) const {
    std::vector<FieldError> errors;
    checkRecord(record, std::string(storage::RecordName<R>()), context, errors);
    return errors;
  }

  // The value the rules see of a field of type T.
  template <class T>
  Value ToValue(const T& member) const;

 private:
  struct ParsedRule {
    std::string_view name;
    std::string_view param;
  };
  static std::vector<ParsedRule> parseRules(std::string_view text);

  template <class R>
  RecordView viewOf(const R& record) const;

  template <class R>
  void checkRecord(const R& record, const std::string& prefix, const std::any& context,
                   std::vector<FieldError>& errors) const;

  // Runs the rules before "dive" (or all of them) on one value; returns the index of "dive" in the
  // list when the rules passed and a dive follows, or the list's size.
  std::size_t checkValue(const Value& value, const std::vector<ParsedRule>& rules, std::string_view name,
                         const std::string& path, const RecordView* parent, const std::any& context,
                         std::vector<FieldError>& errors) const;

  struct RegisteredRule {
    Rule check;
    bool runOnNil = false;
  };
  std::map<std::string, RegisteredRule, std::less<>> rules_;
  std::unordered_map<std::type_index, std::function<std::optional<std::string>(const void*)>> typeFuncs_;
};

template <class T>
Value Validator::ToValue(const T& member) const {
  Value v;
  if (auto it = typeFuncs_.find(std::type_index(typeid(T))); it != typeFuncs_.end()) {
    auto text = it->second(&member);
    if (text) {
      v.kind = Value::Kind::Text;
      v.text = std::move(*text);
    }
    return v;  // Absent when the type function gave nothing
  }
  if constexpr (std::is_same_v<T, std::string>) {
    v.kind = Value::Kind::Text;
    v.text = member;
  } else if constexpr (std::is_same_v<T, bool>) {
    v.kind = Value::Kind::Bool;
    v.b = member;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    v.kind = Value::Kind::Int;
    v.i = member;
  } else if constexpr (std::is_integral_v<T>) {
    v.kind = Value::Kind::Uint;
    v.u = member;
  } else if constexpr (std::is_floating_point_v<T>) {
    v.kind = Value::Kind::Float;
    v.f = member;
  } else if constexpr (storage::IsList<T>::value) {
    v.kind = Value::Kind::List;
    v.size = member.size();
  } else if constexpr (requires {
                         member.has_value();
                         *member;
                       }) {
    if (!member.has_value()) {
      v.kind = Value::Kind::Nil;
    } else {
      v = ToValue(*member);
      v.optional = true;
    }
  } else {
    v.kind = Value::Kind::Other;
  }
  return v;
}

template <class R>
RecordView Validator::viewOf(const R& record) const {
  return RecordView(&record, typeid(R), storage::RecordName<R>(), [this, &record](std::string_view name) {
    std::optional<Value> found;
    storage::ForEachField<R>([&](const auto& field) {
      if (!found && field.info.name == name) found = ToValue(record.*(field.member));
    });
    return found;
  });
}

template <class R>
void Validator::checkRecord(const R& record, const std::string& prefix, const std::any& context,
                            std::vector<FieldError>& errors) const {
  const RecordView view = viewOf(record);
  storage::ForEachField<R>([&](const auto& field) {
    if (field.info.rules.empty()) return;
    const auto rules = parseRules(field.info.rules);
    const auto& member = record.*(field.member);
    const std::string path = prefix + "." + std::string(field.info.name);
    const Value value = ToValue(member);
    const std::size_t dive = checkValue(value, rules, field.info.name, path, &view, context, errors);
    if (dive >= rules.size()) return;
    using T = std::remove_cvref_t<decltype(member)>;
    if constexpr (storage::IsList<T>::value) {
      using Element = typename T::value_type;
      const std::vector<ParsedRule> elementRules(rules.begin() + static_cast<std::ptrdiff_t>(dive) + 1,
                                                 rules.end());
      for (std::size_t i = 0; i < member.size(); ++i) {
        const std::string elementPath = path + "[" + std::to_string(i) + "]";
        if (!elementRules.empty()) {
          const std::string elementName = std::string(field.info.name) + "[" + std::to_string(i) + "]";
          checkValue(ToValue(member[i]), elementRules, elementName, elementPath, &view, context, errors);
        }
        if constexpr (storage::DescribedRecord<Element>) checkRecord(member[i], elementPath, context, errors);
      }
    } else {
      throw UndefinedRule("\"dive\" on " + path + ", which is not a list");
    }
  });
}

}  // namespace quorvex::validation
