#pragma once
// Where the program keeps the user's data: user_folder_posix.cpp and user_folder_win.cpp.

#include <string>

namespace quorvex::files {

// The user's home folder in UTF-8: $HOME (or the password database's entry) on POSIX, the profile
// folder (%USERPROFILE%, read as wide characters) on Windows. Throws std::runtime_error naming the
// variable when there is none.
std::string HomeFolder();

// Whether the log goes to files in the program's folder ("logs", rotated) instead of standard error:
// a window program on Windows has no console that anyone reads.
bool LogToFiles();

}  // namespace quorvex::files
