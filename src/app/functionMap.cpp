/*
 * Supplies the functions that page templates call. AddFunctions takes each one from LookupFunction
 * by name and registers it on the engine; at render time a function receives the call context and
 * its evaluated arguments and returns a Value. Most check their argument count first and report
 * misuse by throwing TemplateError, while include and FormatValues write their complaints into the
 * output instead. T and D also depend on the template's root value, where they look for
 * "Settings".
 */
#include "app/functionMap.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <md4c-html.h>

#include <filesystem>

#include "i18n/i18n.h"
#include "initializers/folders.h"
#include "utils/fs/path.h"
#include "utils/log.h"

namespace quorvex::app {

namespace {

using templates::Function;
using templates::json;
using templates::TemplateError;
using templates::Value;

// Called before any args[n] is read, since the functions index the vector without a bounds check
// of their own.
void wantArgs(const char* name, const std::vector<Value>& args, std::size_t n) {
  if (args.size() != n) {
    throw TemplateError(fmt::format("wrong number of args for {}: want {} got {}", name, n, args.size()));
  }
}

// md4c hands over the HTML in pieces through a C callback. The lambda therefore captures nothing
// and reaches out through the user pointer, appending each piece in turn.
std::string markdownToHtml(const std::string& text) {
  std::string out;
  md_html(
      text.data(), static_cast<MD_SIZE>(text.size()),
      [](const MD_CHAR* chunk, MD_SIZE size, void* user) {
        static_cast<std::string*>(user)->append(chunk, size);
      },
      &out, MD_DIALECT_GITHUB, 0);
  return out;
}

// "T": the key in the language of the pages, chosen by the settings' Language at each call.
Value translate(const templates::CallContext& ctx, std::vector<Value>& args) {
  wantArgs("T", args, 1);
  const json& root = ctx.Root();
  // Null stands for a root without "Settings". That case and settings without a Language are both
  // logged and thrown, because T has no default language; the message shows the settings found, or
  // "map[]" when there are none.
  const json* settings = root.is_object() && root.contains("Settings") ? &root["Settings"] : nullptr;
  if (!settings || !settings->is_object() || !settings->contains("Language")) {
    std::string message =
        "No Language setup: " + (settings ? Value::Borrow(*settings).Literal() : std::string("map[]"));
    LogLine(message);
    throw TemplateError(message);
  }
  return json(i18n::Translate((*settings)["Language"].is_string()
                                  ? (*settings)["Language"].get<std::string>()
                                  : Value::Borrow((*settings)["Language"]).Text(),
                              args[0].Text()));
}

// "D": the key in the language of printed documents, chosen by the settings' InvoiceLanguage (Polish
// when none is set), whatever the language of the pages.
Value translateDocument(const templates::CallContext& ctx, std::vector<Value>& args) {
  wantArgs("D", args, 1);
  const json& root = ctx.Root();
  std::string lang = "pl";
  if (root.is_object() && root.contains("Settings") && root["Settings"].is_object()) {
    const json& settings = root["Settings"];
    // A missing, non-string or empty InvoiceLanguage leaves "pl" in place, so unlike T this
    // function does not throw over absent settings.
    if (settings.contains("InvoiceLanguage") && settings["InvoiceLanguage"].is_string() &&
        !settings["InvoiceLanguage"].get<std::string>().empty()) {
      lang = settings["InvoiceLanguage"].get<std::string>();
    }
  }
  return json(i18n::Translate(lang, args[0].Text()));
}

Value fileExists(const templates::CallContext&, std::vector<Value>& args) {
  wantArgs("FileExists", args, 1);
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing; such a failure counts as "not
  // found".
  bool found = std::filesystem::exists(fs::PathOf(initializers::AppPathResolve(args[0].Text())), ec);
  return json(found && !ec);
}

// With a tree the name is looked up in it as it stands. Without one it is glued to viewsPath, so
// that path has to end in a separator. A file that cannot be read is logged and replaced by an
// error text with the name and the working directory, and the rest of the page still renders.
Value includeMarkdown(const fs::ReadOnlyTree* views, const std::string& viewsPath, std::vector<Value>& args) {
  wantArgs("include", args, 1);
  std::string name = args[0].Text();
  try {
    std::string text = views ? fs::ReadFile(name, views) : fs::ReadFile(viewsPath + name);
    return templates::Html{markdownToHtml(text)};
  } catch (const std::exception& e) {
    LogLine(e.what());
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return templates::Html{"error: " + name + " / " + (ec ? std::string() : fs::TextOf(cwd))};
  }
}

// Only a null reference throws. No argument, a value that is no reference, or a target that is a
// fraction, null, array or object gives an empty Value.
Value deref(const templates::CallContext&, std::vector<Value>& args) {
  if (args.empty()) return Value();
  const templates::Ref* ref = args[0].AsRef();
  if (!ref) return Value();
  if (!ref->target) throw TemplateError("deref: null reference");
  const json& j = *ref->target;
  if (j.is_number_integer() || j.is_number_unsigned() || j.is_boolean() || j.is_string()) return json(j);
  return Value();
}

Value compareRef(const templates::CallContext&, std::vector<Value>& args) {
  wantArgs("cmp", args, 2);
  const templates::Ref* ref = args[0].AsRef();
  // A null target passes this check on purpose of the next one, which reports it with its own
  // message.
  if (!ref || (ref->target && !ref->target->is_boolean())) {
    throw TemplateError("cmp: a reference to a boolean expected, got " + args[0].TypeName());
  }
  if (!ref->target) throw TemplateError("cmp: null reference");
  if (!args[1].Json().is_boolean()) throw TemplateError("cmp: a boolean expected, got " + args[1].TypeName());
  return json(ref->target->get<bool>() == args[1].Json().get<bool>());
}

Value since(const templates::CallContext&, std::vector<Value>& args) {
  wantArgs("since", args, 1);
  const templates::TimePoint* t = args[0].AsTime();
  if (!t) throw TemplateError("since: a point in time expected, got " + args[0].TypeName());
  // Measured on the system clock, so a time still to come gives a negative duration.
  auto elapsed = std::chrono::system_clock::now() - *t;
  return std::chrono::duration_cast<templates::Duration>(elapsed);
}

Value formatTimestamp(const templates::CallContext&, std::vector<Value>& args) {
  wantArgs("formatTimestamp", args, 1);
  const json& j = args[0].Json();
  if (!j.is_number_integer() && !j.is_number_unsigned()) {
    throw TemplateError("formatTimestamp: an integer expected, got " + args[0].TypeName());
  }
  // The argument counts milliseconds and the fraction of a second is dropped: 1999 becomes second
  // 1.
  long long ms = j.get<long long>();
  // Integer division cuts towards zero: -1 ms is second 0.
  templates::TimePoint t{std::chrono::seconds(ms / 1000)};
  return json(Value(t).Text());
}

}  // namespace

// Walks the format once, taking one value per verb. For "%05.2f" and 3.14159 the flag loop takes
// "0", the next loop takes "5.2", the verb is f, and the result is "03.14". Bad verbs and wrong
// counts become "%!" markers in the text, so a template mistake shows on the page.
std::string FormatValues(const std::string& format, const std::vector<Value>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    std::size_t start = i++;
    while (i < format.size() && std::string_view("+-# 0").find(format[i]) != std::string_view::npos) ++i;
    while (i < format.size() && (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '.'))
      ++i;
    // The format ended before a verb: "50%" gives "50%!(NOVERB)".
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Holds the percent sign, flags, width and precision but not the verb, so each case below can
    // append the verb or length modifier it needs.
    std::string conversion = format.substr(start, i - start);
    if (next >= values.size()) {
      out += fmt::format("%!{}(MISSING)", verb);
      continue;
    }
    // The value is used up even if the verb cannot take it, which keeps later verbs paired with
    // their own values.
    const Value& v = values[next++];
    const json& j = v.Json();
    switch (verb) {
      case 'd':
      case 'x':
      case 'X':
      case 'o':
      case 'c':
        // Only integers are converted; 1.5 under %d gives a marker with its type and text. The
        // "ll" modifier matches the long long passed along.
        if (j.is_number_integer() || j.is_number_unsigned()) {
          out +=
              fmt::sprintf(conversion + (verb == 'd' ? "lld" : std::string("ll") + verb), j.get<long long>());
        } else {
          out += fmt::format("%!{}({}={})", verb, v.TypeName(), v.Text());
        }
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        // Integers are accepted here too: "%.2f" with 2 gives "2.00".
        if (j.is_number()) {
          out += fmt::sprintf(conversion + verb, j.get<double>());
        } else {
          out += fmt::format("%!{}({}={})", verb, v.TypeName(), v.Text());
        }
        break;
      case 't':
        out += j.is_boolean() ? v.Text() : fmt::format("%!t({}={})", v.TypeName(), v.Text());
        break;
      case 'q':
        // Quoting and escaping are those of a JSON string; flags and width are ignored.
        out += json(v.Text()).dump();
        break;
      case 's':
      case 'v':
        // Width and precision act on the value's text, so "%.3s" with "abcdef" gives "abc".
        out += fmt::sprintf(conversion + 's', v.Text());
        break;
      default:
        out += fmt::format("%!{}({}={})", verb, v.TypeName(), v.Text());
    }
  }
  // Values left without a verb are listed at the end: "%s" with "a" and "b" prints a, then a
  // marker holding only b.
  if (next < values.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < values.size(); ++k) {
      if (k > next) out += ", ";
      out += values[k].TypeName() + "=" + values[k].Text();
    }
    out += ")";
  }
  return out;
}

// The include function keeps the views pointer without owning it, so the tree must outlive every
// use of that function; viewsPath is copied into it.
Function LookupFunction(const std::string& name, const fs::ReadOnlyTree* views, std::string viewsPath) {
  using Ctx = templates::CallContext;
  if (name == "asset") {
    return [](const Ctx&, std::vector<Value>& a) -> Value {
      wantArgs("asset", a, 1);
      return json("/assets/" + a[0].Text());
    };
  }
  if (name == "T") return translate;
  if (name == "D") return translateDocument;
  if (name == "i") {
    return [](const Ctx&, std::vector<Value>& a) -> Value {
      wantArgs("i", a, 3);
      // Both choices are already values by now, so this selects one but does not spare the other's
      // evaluation.
      return a[0].Truthy() ? a[1] : a[2];
    };
  }
  if (name == "FileExists") return fileExists;
  if (name == "Printf") {
    return [](const Ctx&, std::vector<Value>& a) -> Value {
      if (a.empty()) throw TemplateError("wrong number of args for Printf: want at least 1 got 0");
      return json(FormatValues(a[0].Text(), std::vector<Value>(a.begin() + 1, a.end())));
    };
  }
  if (name == "html") {
    return [](const Ctx&, std::vector<Value>& a) -> Value {
      wantArgs("html", a, 1);
      return templates::Html{a[0].Text()};
    };
  }
  if (name == "include") {
    return [views, viewsPath](const Ctx&, std::vector<Value>& a) -> Value {
      return includeMarkdown(views, viewsPath, a);
    };
  }
  if (name == "Debug") {
    return [](const Ctx&, std::vector<Value>& a) -> Value {
      std::string out;
      for (const auto& v : a) out += (out.empty() ? "" : " ") + v.TypeName() + " " + v.Literal();
      return json(out);
    };
  }
  if (name == "since") return since;
  if (name == "formatTimestamp") return formatTimestamp;
  if (name == "cmp") return compareRef;
  if (name == "deref") return deref;
  if (name == "Error") {
    return [](const Ctx&, std::vector<Value>& a) -> Value {
      wantArgs("Error", a, 1);
      return json("Error, " + a[0].Text() + "!");
    };
  }
  if (name == "greet") {
    return [](const Ctx&, std::vector<Value>& a) -> Value {
      wantArgs("greet", a, 1);
      return json("Hello, " + a[0].Text() + "!");
    };
  }
  // An unknown name gives an empty Function, which a caller must test before calling.
  return nullptr;
}

void AddFunctions(templates::Engine& engine, const fs::ReadOnlyTree* views, std::string viewsPath) {
  // Each name here needs a branch in LookupFunction; without one an empty function would be
  // registered.
  for (const char* name : {"asset", "T", "D", "i", "FileExists", "Printf", "html", "include", "Debug",
                           "since", "formatTimestamp", "cmp", "deref", "Error", "greet"}) {
    engine.AddFunc(name, LookupFunction(name, views, viewsPath));
  }
}

}  // namespace quorvex::app
