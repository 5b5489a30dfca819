/*
 * The "x" mode makes fopen fail on an existing file instead of truncating it.
 */
#include "platform/files/new_file.h"

namespace quorvex::files {

std::FILE* CreateNewFile(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

}  // namespace quorvex::files
