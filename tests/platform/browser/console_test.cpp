/*
 * Checks how ConsoleLines turns one DevTools event into log lines. A table pairs hand-built events
 * with the exact lines each must give, and one loop compares them. A console call gives its type
 * and its arguments joined by spaces, an exception gives its text, and a page load event gives
 * nothing.
 */
#include "platform/browser/console.h"

#include <gtest/gtest.h>

namespace quorvex::browser {
namespace {

using nlohmann::json;

DevToolsEvent consoleCall(const char* type, json args) {
  return {"Runtime.consoleAPICalled", {{"type", type}, {"args", std::move(args)}}, "S1"};
}

// A primitive is written from its value, an object without a value from its description, and
// undefined from its type. NaN has no JSON form, so it comes without a value. Empty arguments keep
// their place: "" and "b" leave two spaces after "log", and no arguments leave one at the end.
TEST(ConsoleLines, WritesTheCallsArgumentsInPlainText) {
  struct Case {
    DevToolsEvent event;
    std::vector<std::string> lines;
  } cases[] = {
      {consoleCall("log", json::array({{{"type", "string"}, {"value", "100% done %s %d"}}})),
       {"chrome console log 100% done %s %d"}},
      {consoleCall("warning", json::array({{{"type", "string"}, {"value", "a"}},
                                           {{"type", "number"}, {"value", 1.5}},
                                           {{"type", "number"}, {"value", 42}},
                                           {{"type", "boolean"}, {"value", true}},
                                           {{"type", "object"}, {"subtype", "null"}, {"value", nullptr}}})),
       {"chrome console warning a 1.5 42 true null"}},
      {consoleCall("error",
                   json::array({{{"type", "object"}, {"className", "Object"}, {"description", "Object"}},
                                {{"type", "function"}, {"description", "function f() {}"}},
                                {{"type", "number"}, {"unserializableValue", "NaN"}, {"description", "NaN"}},
                                {{"type", "undefined"}}})),
       {"chrome console error Object function f() {} NaN undefined"}},
      {consoleCall("log", json::array({{{"type", "object"}, {"value", {{"a", json::array({1, "x"})}}}}})),
       {"chrome console log {\"a\":[1,\"x\"]}"}},
      {consoleCall("log",
                   json::array({{{"type", "string"}, {"value", ""}}, {{"type", "string"}, {"value", "b"}}})),
       {"chrome console log  b"}},
      {consoleCall("info", json::array()), {"chrome console info "}},
      {consoleCall("log", json::array({{{"type", "string"}, {"value", "webrtc: rtc connected"}}})),
       {"str contains soooooooooooooo", "chrome console log webrtc: rtc connected"}},
      {{"Runtime.exceptionThrown", {{"exceptionDetails", {{"text", "Uncaught"}, {"lineNumber", 3}}}}, "S1"},
       {"Uncaught"}},
      {{"Page.loadEventFired", {{"timestamp", 1.0}}, "S1"}, {}},
  };
  // The cases have no names, so a mismatch prints the event's parameters to show which one failed.
  for (const auto& c : cases) EXPECT_EQ(ConsoleLines(c.event), c.lines) << c.event.params.dump();
}

}  // namespace
}  // namespace quorvex::browser
