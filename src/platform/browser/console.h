#pragma once
// Turns the page's console calls and uncaught exceptions into log lines.

#include <string>
#include <vector>

#include "platform/browser/devtools.h"

namespace quorvex::browser {

// The log lines for one event of the page, in order; none for events other than
// Runtime.consoleAPICalled and Runtime.exceptionThrown.
//  - Runtime.exceptionThrown: the exception details' text.
//  - Runtime.consoleAPICalled: "chrome console <type> <arguments>", the arguments in plain text joined
//    by single spaces (a string without quotes, another value as compact JSON, a reference by its
//    description), preceded by "str contains soooooooooooooo" when the line contains "rtc connected".
std::vector<std::string> ConsoleLines(const DevToolsEvent& event);

}  // namespace quorvex::browser
