/*
 * Reads the whole file as bytes and searches them for the given piece of the secret; an empty
 * piece is found in any readable file.
 */
#include <fstream>
#include <iterator>

#include "support/secret_file_check.h"

namespace quorvex::testing {

std::string SecretFileProblem(const std::filesystem::path& file, std::string_view plainPart) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "no file";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(plainPart) == std::string::npos ? "" : "holds the secret as plain text";
}

}  // namespace quorvex::testing
