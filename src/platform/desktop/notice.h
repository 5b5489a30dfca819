#pragma once
// A message for the user outside the program's window, when there is no window to show it in:
// notice_posix.cpp writes it to standard error, notice_win.cpp shows a message box (a window program
// on Windows has no console).

#include <string>

namespace quorvex::desktop {

// Shows text under title (both UTF-8) and returns once the user has read it.
void ShowNotice(const std::string& title, const std::string& text);

}  // namespace quorvex::desktop
