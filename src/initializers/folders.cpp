#include "initializers/folders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "platform/files/private_files.h"
#include "utils/fs/fs.h"
#include "utils/log.h"

namespace quorvex::initializers {
namespace {
std::string& appPath() {
  static std::string path;
  return path;
}
}  // namespace

const std::string& AppPath() { return appPath(); }

void SetAppPath(std::string path) { appPath() = std::move(path); }

std::string HomeDir() {
#ifdef _WIN32
  if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return profile;
  throw std::runtime_error("%userprofile% is not defined");
#else
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  throw std::runtime_error("$HOME is not defined");
#endif
}

DatabaseFileState SetupFolders(std::string_view programName, std::string_view databaseFile) {
  std::string home;
  try {
    home = HomeDir();
  } catch (const std::exception& e) {
    LogLine(e.what());
    std::exit(1);
  }
  std::filesystem::path folder = std::filesystem::path(home) / ("." + fs::SafeFilename(programName));
  SetAppPath(folder.lexically_normal().string());
  // The folder and everything in it is the user's alone, also what an earlier version left readable.
  files::KeepNewFilesPrivate();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when the database is opened
  Logf("Initialized Application Folder: {}", AppPath());
  const std::filesystem::path database = AppPath() + "/" + std::string(databaseFile);
  LogLine("Making a backup of the database.");
  // A damaged file is never copied over the backups' names: the start-up offers to restore instead.
  const DatabaseFileState state = BackUpAndInspect(database, AppPath() + "/backups");
  files::MakePrivate(AppPath());
  return state;
}

std::string AppPathResolve(std::string_view name) {
  return (std::filesystem::path(AppPath()) / std::filesystem::path(name)).lexically_normal().string();
}

}  // namespace quorvex::initializers
