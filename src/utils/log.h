#pragma once
// The program's one shared logger: whole lines on the standard error stream, each beginning with the
// local date and time "YYYY/MM/DD hh:mm:ss ". Lines the program "prints" go to the standard output.

#include <fmt/format.h>

#include <string_view>

namespace quorvex {

// Writes one log line to standard error.
void LogLine(std::string_view line);

template <typename... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  LogLine(fmt::format(format, std::forward<Args>(args)...));
}

// Writes text to standard output as it stands (the caller adds the line break) and flushes.
void Print(std::string_view text);

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Print(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace quorvex
