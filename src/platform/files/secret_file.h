#pragma once
// Secrets kept outside the database (the KSeF token): a small file that only the user can read. POSIX
// here (mode 0600, written beside and renamed over, so a reader never sees half a secret); a Windows
// build keeps the same three functions over the user's data-protection API.

#include <optional>
#include <stdexcept>
#include <string>

namespace quorvex::files {

// A secret that could not be written, and why: the disk is full, the folder is read-only, or another
// failure. what() names the path, never the secret.
class SecretNotWritten : public std::runtime_error {
 public:
  enum class Cause { DiskFull, ReadOnly, Other };
  SecretNotWritten(const std::string& path, Cause cause)
      : std::runtime_error("cannot write " + path), cause_(cause) {}
  Cause Why() const { return cause_; }

 private:
  Cause cause_;
};

// Writes the secret to path, readable and writable by its owner only; throws SecretNotWritten when it
// cannot.
void WriteSecret(const std::string& path, const std::string& secret);

// The secret at path, or nothing when there is no such file (or it cannot be read).
std::optional<std::string> ReadSecret(const std::string& path);

// Removes the secret; nothing when there is none.
void RemoveSecret(const std::string& path);

}  // namespace quorvex::files
