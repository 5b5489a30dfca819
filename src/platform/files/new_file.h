#pragma once
// A file created only when none of that name exists: new_file_posix.cpp and new_file_win.cpp.

#include <cstdio>
#include <string>

namespace quorvex::files {

// Opens a new file at path (UTF-8) for writing bytes; null, with errno set (EEXIST when the name is
// taken), when it cannot be created.
std::FILE* CreateNewFile(const std::string& path);

}  // namespace quorvex::files
