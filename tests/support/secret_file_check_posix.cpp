/*
 * Accepts a file only when its permission bits are exactly 0600; bits 0640 give the text "mode
 * 0640".
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include "support/secret_file_check.h"

namespace quorvex::testing {

std::string SecretFileProblem(const std::filesystem::path& file, std::string_view) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return "no file";
  const unsigned mode = info.st_mode & 0777;
  return mode == 0600 ? "" : fmt::format("mode {:04o}", mode);
}

}  // namespace quorvex::testing
