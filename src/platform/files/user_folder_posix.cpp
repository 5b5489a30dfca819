/*
 * Takes $HOME when it is set and not empty, else the password database's folder for the real user
 * id, and throws when neither exists.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/files/user_folder.h"

namespace quorvex::files {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  throw std::runtime_error("$HOME is not defined");
}

bool LogToFiles() { return false; }

}  // namespace quorvex::files
