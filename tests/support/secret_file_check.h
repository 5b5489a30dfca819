#pragma once
// How a test sees that a file of secrets is kept as the system keeps a user's secrets: on Linux the
// file's mode is 0600; on Windows the file is sealed for the user (DPAPI), so its bytes never hold the
// secret as plain text.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex::testing {

// "" when the file is kept so; otherwise what is wrong ("no file", "mode 0644", "holds the secret as
// plain text"). plainPart is a piece of the secret that a sealed file must not show.
std::string SecretFileProblem(const std::filesystem::path& file, std::string_view plainPart);

}  // namespace quorvex::testing
