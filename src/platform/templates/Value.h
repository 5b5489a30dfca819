#pragma once
// The values a template works with: data read from the render's JSON document, texts and numbers made
// by expressions, HTML that is written out as it stands, and the few kinds that only template functions
// make or take (a reference to a value, a point in time, a duration).

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>

namespace quorvex::templates {

using json = nlohmann::json;

// A failure while compiling or rendering a template; what() is the exact message.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Markup that is trusted: written into a page without escaping.
struct Html {
  std::string text;
};

// A reference to a value; a null target is a null reference.
struct Ref {
  std::shared_ptr<const json> target;
};

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::milliseconds;

class Value {
 public:
  // The missing value: an absent field, a function that gives nothing.
  Value() = default;
  Value(json j) : v_(std::move(j)) {}  // NOLINT: values are made from JSON everywhere
  Value(Html h) : v_(std::move(h)) {}  // NOLINT
  Value(Ref r) : v_(std::move(r)) {}   // NOLINT
  Value(TimePoint t) : v_(t) {}        // NOLINT
  Value(Duration d) : v_(d) {}         // NOLINT
  // A value that refers to JSON owned by someone who outlives it (the render data, a loop's list).
  static Value Borrow(const json& j) {
    Value v;
    v.v_ = &j;
    return v;
  }

  // Whether the value refers to JSON that someone else owns.
  bool IsBorrowed() const { return std::holds_alternative<const json*>(v_); }
  bool IsMissing() const { return std::holds_alternative<std::monostate>(v_); }
  // Whether the value is JSON (owned or borrowed).
  bool IsJson() const { return std::holds_alternative<json>(v_) || std::holds_alternative<const json*>(v_); }
  // The JSON of the value; null for the missing value and for the other kinds.
  const json& Json() const;
  const Html* AsHtml() const { return std::get_if<Html>(&v_); }
  const Ref* AsRef() const { return std::get_if<Ref>(&v_); }
  const TimePoint* AsTime() const { return std::get_if<TimePoint>(&v_); }
  const Duration* AsDuration() const { return std::get_if<Duration>(&v_); }

  // A copy that owns its JSON (safe to keep after the borrowed data is gone).
  Value Owned() const;

  // The truth of the value: false for missing, null, false, 0, "" and empty lists and maps.
  bool Truthy() const;
  // The plain text form: a text as it stands, a number in its shortest form, true/false, "" for
  // missing and null, lists and maps as JSON, a time in RFC 3339, a duration like 1.5s.
  std::string Text() const;
  // The name of the value's kind: "string", "int64", "uint64", "float64", "bool", "null", "list",
  // "map", "html", "ref", "time", "duration", "missing".
  std::string TypeName() const;
  // The value in source-like literal notation: "a" quoted, numbers, true, null, {"k":1}, [1,2].
  std::string Literal() const;

  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, json, const json*, Html, Ref, TimePoint, Duration> v_;
};

// Go-like text form of a duration: "0s", "12ms", "1.5s", "2m3.004s", "1h0m0s".
std::string DurationText(Duration d);

}  // namespace quorvex::templates
