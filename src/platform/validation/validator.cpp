/*
 * Runs the rules named in a field's rule text against the value the engine sees of it. parseRules
 * splits the text into names and parameters, and checkValue looks up each name and calls its
 * check. Input that breaks a rule is collected as a FieldError, while a fault in the rule text
 * itself, such as an unknown name or a bad parameter, throws UndefinedRule. The built-in rules are
 * plain functions that the constructor registers the same way as any later one.
 */
#include "platform/validation/validator.h"

#include <fmt/format.h>

#include <charconv>

#include "platform/validation/rules.h"

namespace quorvex::validation {

bool Value::IsZero() const {
  // An optional that holds a value is never zero, so a held 0 or "" is still checked after
  // "omitempty"; one that holds nothing is Nil and counts as zero below.
  if (optional) return false;
  switch (kind) {
    case Kind::Absent:
    case Kind::Nil:
      return true;
    case Kind::Text:
      return text.empty();
    case Kind::Int:
      return i == 0;
    case Kind::Uint:
      return u == 0;
    case Kind::Float:
      return f == 0;
    case Kind::Bool:
      return !b;
    case Kind::List:
      return size == 0;
    case Kind::Other:
      return false;
  }
  return false;
}

std::string Value::String() const {
  switch (kind) {
    case Kind::Text:
      return text;
    case Kind::Int:
      return std::to_string(i);
    case Kind::Uint:
      return std::to_string(u);
    case Kind::Float:
      return fmt::format("{}", f);
    case Kind::Bool:
      return b ? "true" : "false";
    default:
      return "";
  }
}

namespace {

// A plain field must differ from its zero value, so false, 0, "" and an empty list fail, while an
// optional holding one of these passes.
bool required(const FieldLevel& fl) {
  const Value& v = fl.Field();
  if (v.optional) return true;  // present, whatever it holds
  switch (v.kind) {
    case Value::Kind::Absent:
    case Value::Kind::Nil:
      return false;
    case Value::Kind::Other:
      return true;
    default:
      return !v.IsZero();
  }
}

double numberParam(const FieldLevel& fl) {
  const std::string_view p = fl.Param();
  double n = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
  // The whole parameter has to be a number: "3" gives 3, while "" and "3x" throw, since they are
  // faults of the rule text.
  if (ec != std::errc() || end != p.data() + p.size()) {
    throw UndefinedRule(fmt::format("bad parameter \"{}\" of rule on {}", p, fl.FieldName()));
  }
  return n;
}

bool min(const FieldLevel& fl) {
  const Value& v = fl.Field();
  const double n = numberParam(fl);
  switch (v.kind) {
    case Value::Kind::Text:
      return static_cast<double>(CodePointCount(v.text)) >= n;
    case Value::Kind::Int:
      return static_cast<double>(v.i) >= n;
    case Value::Kind::Uint:
      return static_cast<double>(v.u) >= n;
    case Value::Kind::Float:
      return v.f >= n;
    case Value::Kind::List:
      return static_cast<double>(v.size) >= n;
    default:
      return false;
  }
}

// Texts by their characters, numbers by value, lists by size: at most the parameter.
bool max(const FieldLevel& fl) {
  const Value& v = fl.Field();
  const double n = numberParam(fl);
  switch (v.kind) {
    case Value::Kind::Text:
      return static_cast<double>(CodePointCount(v.text)) <= n;
    case Value::Kind::Int:
      return static_cast<double>(v.i) <= n;
    case Value::Kind::Uint:
      return static_cast<double>(v.u) <= n;
    case Value::Kind::Float:
      return v.f <= n;
    case Value::Kind::List:
      return static_cast<double>(v.size) <= n;
    default:
      return false;
  }
}

// A mark read by the character rules (validation/texts.h): line breaks and tabs are allowed.
bool multiline(const FieldLevel&) { return true; }

bool numeric(const FieldLevel& fl) {
  const Value& v = fl.Field();
  switch (v.kind) {
    case Value::Kind::Int:
    case Value::Kind::Uint:
    case Value::Kind::Float:
      return true;
    case Value::Kind::Text:
      return IsNumericText(v.text);
    default:
      return false;
  }
}

bool email(const FieldLevel& fl) {
  const Value& v = fl.Field();
  return v.kind == Value::Kind::Text && IsEmailAddress(v.text);
}

// "Field value [Field value ...]": the field is required when every named field of the record holds
// the given value (as text); an optional field that holds nothing never matches.
bool requiredIf(const FieldLevel& fl) {
  std::vector<std::string_view> words;
  std::string_view p = fl.Param();
  while (!p.empty()) {
    const std::size_t space = p.find(' ');
    std::string_view word = p.substr(0, space);
    if (!word.empty()) words.push_back(word);
    if (space == std::string_view::npos) break;
    p.remove_prefix(space + 1);
  }
  // Words come in pairs of field and value, so an odd count is a fault; a value cannot contain a
  // space.
  if (words.empty() || words.size() % 2 != 0 || fl.Parent() == nullptr) {
    throw UndefinedRule(
        fmt::format("bad parameter \"{}\" of rule \"required_if\" on {}", fl.Param(), fl.FieldName()));
  }
  for (std::size_t k = 0; k < words.size(); k += 2) {
    const auto other = fl.Parent()->Field(words[k]);
    if (!other) {
      throw UndefinedRule(
          fmt::format("rule \"required_if\" on {} names the unknown field {}", fl.FieldName(), words[k]));
    }
    if (other->kind == Value::Kind::Nil || other->kind == Value::Kind::Absent) return true;
    // One pair that differs lifts the requirement: with "A x B y", A holding "z" passes without B
    // being read.
    if (other->String() != words[k + 1]) return true;
  }
  return required(fl);
}

}  // namespace

Validator::Validator() {
  RegisterValidation("required", required, true);
  RegisterValidation("min", min);
  RegisterValidation("max", max);
  // Set to run on an empty optional too, which would otherwise fail a mark that is meant to pass.
  RegisterValidation("multiline", multiline, true);
  RegisterValidation("numeric", numeric);
  RegisterValidation("email", email);
  RegisterValidation("required_if", requiredIf, true);
}

void Validator::RegisterValidation(std::string name, Rule rule, bool runOnNil) {
  rules_[std::move(name)] = RegisteredRule{std::move(rule), runOnNil};
}

// The parts are views into text, which has to outlive them. Only the first "=" of an item splits
// it, and spaces are kept. A trailing comma adds no item, but an empty item between commas becomes
// a rule with an empty name.
std::vector<Validator::ParsedRule> Validator::parseRules(std::string_view text) {
  std::vector<ParsedRule> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      out.push_back({item, {}});
    } else {
      out.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::size_t Validator::checkValue(const Value& value, const std::vector<ParsedRule>& rules,
                                  std::string_view name, const std::string& path, const RecordView* parent,
                                  const std::any& context, std::vector<FieldError>& errors) const {
  for (std::size_t k = 0; k < rules.size(); ++k) {
    const ParsedRule& r = rules[k];
    if (r.name == "omitempty") {
      // Returning the size also keeps the caller from diving. Later in the list "omitempty" has no
      // effect.
      if (k == 0 && value.IsZero()) return rules.size();
      continue;
    }
    // For "required,dive,min=1" this returns 1, and the caller applies the rules from index 2 on
    // to the elements.
    if (r.name == "dive") return k;
    const auto it = rules_.find(r.name);
    if (it == rules_.end()) throw UndefinedRule(fmt::format("undefined rule \"{}\" on {}", r.name, path));
    bool ok;
    if (value.kind == Value::Kind::Absent) {
      ok = false;  // a type function gave nothing: every rule fails
    } else if (value.kind == Value::Kind::Nil && !it->second.runOnNil) {
      // An empty optional fails "min=3" without the check being called; with "omitempty,min=3" the
      // function has returned before.
      ok = false;
    } else {
      ok = it->second.check(FieldLevel(value, name, r.param, parent, context));
    }
    if (!ok) {
      errors.push_back(FieldError{path, std::string(name), std::string(r.name), std::string(r.param)});
      // Same result as a full pass, so a list that failed its own rules is not dived into.
      return rules.size();
    }
  }
  return rules.size();
}

}  // namespace quorvex::validation
