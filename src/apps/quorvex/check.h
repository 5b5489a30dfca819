#pragma once
// The fatal check of the window's start.

#include <exception>

namespace quorvex::program {

// Does nothing when error holds no exception. Otherwise writes the error's text as one log line and
// ends the process at once with exit status 0: no farewell, no clean-up of the server or the browser.
void checkErr(std::exception_ptr error);

}  // namespace quorvex::program
