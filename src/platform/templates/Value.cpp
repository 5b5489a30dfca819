/*
 * Gives the different kinds of template value common behaviour: a text form, a truth test,
 * equality and a type name for messages. The methods check for a missing value and JSON first and
 * then for HTML, references, times and durations. JSON may be held directly or through a borrowed
 * pointer, and Json() hides the difference, so a borrowed value is usable only while its owner
 * lives; Owned() makes it independent.
 */
#include "platform/templates/Value.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "platform/clock/local_time.h"

namespace quorvex::templates {

namespace {

// One shared null, so that Json() can return a reference even for values that hold no JSON.
const json& nullJson() {
  static const json kNull;
  return kNull;
}

std::string dumpJson(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string numberText(const json& j) {
  // Integers are written from their own type, because a double cannot hold every integer above
  // 2^53: 9007199254740993 would come out ending in 2.
  if (j.is_number_integer() || j.is_number_unsigned()) return dumpJson(j);
  double d = j.get<double>();
  return fmt::format("{}", d);
}

std::string timeText(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const clock::LocalTime local = clock::ToLocalTime(secs);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local.calendar);
  // The division truncates towards zero, so the sign is taken off first. An offset of -12600 gives
  // "-", 12600 / 3600 = 3 and 1800 / 60 = 30, hence -03:30; offset 0 is written as Z.
  long off = local.offsetSeconds;
  if (off == 0) return std::string(buf) + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return fmt::format("{}{}{:02}:{:02}", buf, sign, off / 3600, (off % 3600) / 60);
}

}  // namespace

// The count is taken as milliseconds. For -5025040 the sign is set aside, leaving 1 hour, 23
// minutes, 45 seconds and 40 ms, written as -1h23m45.04s. Leading zero units are dropped but inner
// ones are kept, so 3600000 gives 1h0m0s.
std::string DurationText(Duration d) {
  long long ms = d.count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  unsigned long long u = ms < 0 ? static_cast<unsigned long long>(-ms) : static_cast<unsigned long long>(ms);
  if (u < 1000) return fmt::format("{}{}ms", sign, u);
  unsigned long long hours = u / 3600000, minutes = (u / 60000) % 60, seconds = (u / 1000) % 60,
                     frac = u % 1000;
  std::string secText = std::to_string(seconds);
  if (frac != 0) {
    // Padding to three digits comes before the trailing zeros are removed: 40 becomes "040" and
    // then "04", where plain "40" would read as 0.4 seconds.
    std::string f = fmt::format("{:03}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    secText += "." + f;
  }
  if (hours > 0) return fmt::format("{}{}h{}m{}s", sign, hours, minutes, secText);
  if (minutes > 0) return fmt::format("{}{}m{}s", sign, minutes, secText);
  return fmt::format("{}{}s", sign, secText);
}

const json& Value::Json() const {
  if (auto* j = std::get_if<json>(&v_)) return *j;
  if (auto* p = std::get_if<const json*>(&v_)) return **p;
  return nullJson();
}

Value Value::Owned() const {
  // Only borrowed JSON needs a deep copy here; other kinds are returned as an ordinary copy of the
  // value.
  if (auto* p = std::get_if<const json*>(&v_)) return Value(json(**p));
  return *this;
}

bool Value::Truthy() const {
  if (IsMissing()) return false;
  if (IsJson()) {
    const json& j = Json();
    switch (j.type()) {
      case json::value_t::null:
        return false;
      case json::value_t::boolean:
        return j.get<bool>();
      case json::value_t::number_integer:
        return j.get<long long>() != 0;
      case json::value_t::number_unsigned:
        return j.get<unsigned long long>() != 0;
      case json::value_t::number_float:
        return j.get<double>() != 0.0;
      case json::value_t::string:
        // Only the empty string is false, so the text "0" is true although the number 0 is not.
        return !j.get_ref<const std::string&>().empty();
      case json::value_t::array:
      case json::value_t::object:
        return !j.empty();
      default:
        return true;
    }
  }
  if (auto* h = AsHtml()) return !h->text.empty();
  // Tests whether there is a target and not what it holds, so a reference to 0 or to an empty list
  // is true.
  if (auto* r = AsRef()) return r->target != nullptr;
  if (auto* d = AsDuration()) return d->count() != 0;
  return true;
}

std::string Value::Text() const {
  if (IsMissing()) return "";
  if (IsJson()) {
    const json& j = Json();
    if (j.is_null()) return "";
    // A string is returned without quotes, while strings inside a list or map keep theirs because
    // those are dumped as JSON.
    if (j.is_string()) return j.get<std::string>();
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
    if (j.is_number()) return numberText(j);
    return dumpJson(j);
  }
  if (auto* h = AsHtml()) return h->text;
  if (auto* r = AsRef()) return r->target ? Value::Borrow(*r->target).Text() : "";
  if (auto* t = AsTime()) return timeText(*t);
  if (auto* d = AsDuration()) return DurationText(*d);
  return "";
}

std::string Value::TypeName() const {
  if (IsMissing()) return "missing";
  if (IsJson()) {
    switch (Json().type()) {
      case json::value_t::null:
        return "null";
      case json::value_t::boolean:
        return "bool";
      case json::value_t::number_integer:
        return "int64";
      case json::value_t::number_unsigned:
        return "uint64";
      case json::value_t::number_float:
        return "float64";
      case json::value_t::string:
        return "string";
      case json::value_t::array:
        return "list";
      case json::value_t::object:
        return "map";
      default:
        return "binary";
    }
  }
  if (AsHtml()) return "html";
  if (AsRef()) return "ref";
  if (AsTime()) return "time";
  // Reached by elimination, so a new kind of value needs its own test above or it would be
  // reported as a duration.
  return "duration";
}

// Unlike Text(), this keeps kinds apart: strings are quoted, HTML and references are marked, and a
// missing value differs from null. Times and durations appear as quoted text.
std::string Value::Literal() const {
  if (IsMissing()) return "missing";
  if (IsJson()) return dumpJson(Json());
  if (auto* h = AsHtml()) return "html(" + dumpJson(json(h->text)) + ")";
  if (auto* r = AsRef()) return r->target ? "&" + dumpJson(*r->target) : "nil";
  return dumpJson(json(Text()));
}

bool Value::operator==(const Value& other) const {
  // Missing counts as null here, and JSON compares by type and value, so 1 differs from "1". Once
  // another kind is involved the texts decide: a duration of 1500 ms equals the string "1.5s", and
  // a reference without a target equals null because both texts are empty.
  if ((IsJson() || IsMissing()) && (other.IsJson() || other.IsMissing())) return Json() == other.Json();
  return Text() == other.Text();
}

}  // namespace quorvex::templates
