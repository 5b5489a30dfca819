/*
 * Turns one DevTools event into log lines: an uncaught exception gives its text, a console call
 * gives one line joined from its arguments, and other events give nothing.
 */
#include "platform/browser/console.h"

namespace quorvex::browser {

using nlohmann::json;

namespace {

// The plain-text form of one console argument (a protocol RemoteObject).
std::string plainText(const json& argument) {
  if (auto value = argument.find("value"); value != argument.end()) {
    if (value->is_string()) return value->get<std::string>();
    // Invalid UTF-8 is replaced, since dump would otherwise throw.
    return value->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  if (auto description = argument.find("description");
      description != argument.end() && description->is_string()) {
    return description->get<std::string>();
  }
  if (auto unserializable = argument.find("unserializableValue");
      unserializable != argument.end() && unserializable->is_string()) {
    return unserializable->get<std::string>();
  }
  // undefined carries neither a value nor a description.
  return argument.value("type", std::string());
}

}  // namespace

std::vector<std::string> ConsoleLines(const DevToolsEvent& event) {
  if (event.method == "Runtime.exceptionThrown") {
    const json& details = event.params.value("exceptionDetails", json::object());
    return {details.value("text", std::string())};
  }
  if (event.method != "Runtime.consoleAPICalled") return {};

  std::string joined;
  bool first = true;
  for (const json& argument : event.params.value("args", json::array())) {
    // A flag rather than a test for empty text, so an empty first argument still gets its space.
    // Type "log" with the arguments "a" and 5 gives "chrome console log a 5".
    if (!first) joined += ' ';
    joined += plainText(argument);
    first = false;
  }
  std::string line = "chrome console " + event.params.value("type", std::string()) + " " + joined;
  // The marker goes before the line itself, as a separate log line.
  if (line.find("rtc connected") != std::string::npos) return {"str contains soooooooooooooo", line};
  return {line};
}

}  // namespace quorvex::browser
