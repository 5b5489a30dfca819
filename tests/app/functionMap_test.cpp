/*
 * Checks the template functions by looking them up by name and calling them with JSON, reference
 * or time values, as a template would. Small helpers do the lookup and turn an exception into its
 * message, so results and errors are both compared as plain values. Some tests change state of the
 * whole process, namely the time zone, the loaded languages and the application folder; only the
 * time zone is put back afterwards.
 */
#include "app/functionMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "i18n/i18n.h"
#include "initializers/folders.h"
#include "support/test_server.h"

namespace quorvex::app {
namespace {

using templates::Html;
using templates::json;
using templates::Ref;
using templates::Value;

Value call(const std::string& name, std::vector<Value> args, const json& root = json::object(),
           const fs::ReadOnlyTree* views = nullptr) {
  auto fn = LookupFunction(name, views);
  EXPECT_TRUE(fn) << name;
  return fn(templates::CallContext(root), args);
}

// The result is dropped; a call that does not throw yields "no error", which then shows up in the
// failed comparison.
std::string failure(const std::string& name, std::vector<Value> args, const json& root = json::object()) {
  try {
    call(name, std::move(args), root);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

Value refTo(json j) { return Ref{std::make_shared<const json>(std::move(j))}; }

// Runs a test body with TZ set, restoring the old zone afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library read the changed TZ at once.
    tzset();
  }
  ~LocalZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      // An unset TZ means the system's zone while an empty one means UTC, so the two must be
      // restored differently.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> old_;
};

TEST(FunctionMap, TextFunctions) {
  // In the long Printf case %05.1f turns 2.25 into 002.2: the value lies exactly halfway, rounds
  // to the even digit, and is padded with zeros to five characters. A verb without an argument
  // prints a MISSING mark instead of failing.
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* text;
  } cases[] = {
      {"asset", {json("x.js")}, "/assets/x.js"},
      {"asset", {json("")}, "/assets/"},
      {"i", {json(false), json("ul."), json("")}, ""},
      {"i", {json(true), json("ul."), json("")}, "ul."},
      {"Error", {json("boom")}, "Error, boom!"},
      {"greet", {json("Ola")}, "Hello, Ola!"},
      {"Printf",
       {json("%s has %d lines, %.2f zł, %v %t %q %05.1f%%"), json("FV/1"), json(3), json(12.5), json("v"),
        json(true), json("q"), json(2.25)},
       "FV/1 has 3 lines, 12.50 zł, v true \"q\" 002.2%"},
      {"Printf", {json("%d %d"), json(1)}, "1 %!d(MISSING)"},
      {"Debug",
       {json("a"), json(5), json(true), json::array({1})},
       "string \"a\" int64 5 bool true list [1]"},
      {"html", {json("<b>x</b>")}, "<b>x</b>"},
  };
  for (auto& c : cases) EXPECT_EQ(call(c.name, c.args).Text(), c.text) << c.name;
  EXPECT_TRUE(call("html", {json("<b>")}).AsHtml());
}

TEST(FunctionMap, ReferencesForCmpAndDeref) {
  EXPECT_EQ(call("deref", {refTo(5)}), Value(json(5)));
  EXPECT_EQ(call("deref", {refTo("t")}), Value(json("t")));
  EXPECT_EQ(call("deref", {refTo(true), json(1)}), Value(json(true)));
  // A plain value, no argument at all and a reference to a fraction each give a missing value,
  // while a null reference throws.
  EXPECT_TRUE(call("deref", {json(5)}).IsMissing());
  EXPECT_TRUE(call("deref", {}).IsMissing());
  EXPECT_TRUE(call("deref", {refTo(1.5)}).IsMissing());
  EXPECT_EQ(call("cmp", {refTo(true), json(true)}).Json(), json(true));
  EXPECT_EQ(call("cmp", {refTo(false), json(true)}).Json(), json(false));
  EXPECT_EQ(failure("cmp", {Ref{}, json(true)}), "cmp: null reference");
  EXPECT_EQ(failure("deref", {Ref{}}), "deref: null reference");
}

TEST(FunctionMap, TimeFunctions) {
  // POSIX zone strings count hours west of Greenwich, so CET-1 is one hour ahead of UTC, here
  // without summer time.
  LocalZone zone("CET-1");
  // Timestamps are in milliseconds and the fraction is cut toward zero: 1999 gives second 1, and
  // -1 gives second 0 rather than the second before.
  EXPECT_EQ(call("formatTimestamp", {json(1999)}).Text(), "1970-01-01T01:00:01+01:00");
  EXPECT_EQ(call("formatTimestamp", {json(-1)}).Text(), "1970-01-01T01:00:00+01:00");
  EXPECT_EQ(call("formatTimestamp", {json(1709644029000LL)}).Text(), "2024-03-05T14:07:09+01:00");
  auto started = std::chrono::system_clock::now() - std::chrono::microseconds(2500);
  Value elapsed = call("since", {Value(started)});
  ASSERT_TRUE(elapsed.AsDuration());
  // 2500 microseconds are at least 2 whole milliseconds; there is no upper bound because the clock
  // runs on until the call.
  EXPECT_GE(elapsed.AsDuration()->count(), 2);
  EXPECT_EQ(templates::DurationText(templates::Duration(1500)), "1.5s");
}

TEST(FunctionMap, TranslatesInTheSettingsLanguageAndStopsWithoutOne) {
  i18n::LoadLanguages();
  json en = {{"Settings", {{"Language", "en"}}}};
  EXPECT_EQ(call("T", {json("Załacono")}, en).Text(), "Amount paid");
  EXPECT_EQ(call("T", {json("Załacono")}, {{"Settings", {{"Language", "pl"}}}}).Text(), "Załacono");
  // Without a Language entry the error quotes the Settings object, not the whole root.
  EXPECT_EQ(failure("T", {json("Witamy")}, {{"Settings", {{"Name", "Test"}}}}),
            "No Language setup: {\"Name\":\"Test\"}");
}

TEST(FunctionMap, FileExistsLooksInTheApplicationFolder) {
  testing::TempDir dir;
  initializers::SetAppPath(dir.Path().string());
  auto file = dir.Path() / "talvane-quorvex-company-logo.jpg";
  std::ofstream(file) << "x";
  EXPECT_EQ(call("FileExists", {json("./talvane-quorvex-company-logo.jpg")}).Json(), json(true));
  // The same call must now answer false, so an earlier answer may not be remembered.
  std::filesystem::remove(file);
  EXPECT_EQ(call("FileExists", {json("./talvane-quorvex-company-logo.jpg")}).Json(), json(false));
}

TEST(FunctionMap, IncludeRendersMarkdownOrNamesTheMissingFile) {
  auto views = fs::BuildFS("views");
  Value missing = call("include", {json("nosuch.md")}, json::object(), &views);
  ASSERT_TRUE(missing.AsHtml());
  // rfind from position 0 tests only the beginning, leaving the cause after the slash unchecked.
  EXPECT_EQ(missing.Text().rfind("error: nosuch.md / ", 0), 0u) << missing.Text();

  testing::TempDir dir;
  std::ofstream(dir.Path() / "notes.md") << "# Notes\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  // With no view tree the file is read from the folder given as the third argument, which here
  // ends in a slash.
  auto fromDisk = LookupFunction("include", nullptr, dir.Path().string() + "/");
  std::vector<Value> args{json("notes.md")};
  std::string html = fromDisk(templates::CallContext(json::object()), args).Text();
  EXPECT_NE(html.find("<h1>Notes</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<table>"), std::string::npos) << html;
}

}  // namespace
}  // namespace quorvex::app
