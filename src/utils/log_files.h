#pragma once
// The log in files instead of standard error, for a program whose standard error nobody reads.

#include <string>

namespace quorvex {

// From now on the log goes to <folder>/quorvex.log instead of standard error, rotated at 5 MB with
// four older files kept (quorvex.1.log ...); the folder is created. Called once at start, before
// other threads log. Throws std::runtime_error when the file cannot be opened.
void LogToFolder(const std::string& folder);

// Back to standard error alone, as before LogToFolder (the test program on Windows, where each test
// that starts the program's folders would otherwise take the log away from the next).
void LogToStandardError();

}  // namespace quorvex
