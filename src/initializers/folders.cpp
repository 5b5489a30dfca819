#include "initializers/folders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/files/private_files.h"
#include "platform/files/user_folder.h"
#include "utils/fs/fs.h"
#include "utils/fs/path.h"
#include "utils/log.h"
#include "utils/log_files.h"

namespace quorvex::initializers {
namespace {
std::string& appPath() {
  static std::string path;
  return path;
}
}  // namespace

const std::string& AppPath() { return appPath(); }

void SetAppPath(std::string path) { appPath() = std::move(path); }

std::string HomeDir() { return files::HomeFolder(); }

DatabaseFileState SetupFolders(std::string_view programName, std::string_view databaseFile) {
  std::string home;
  try {
    home = HomeDir();
  } catch (const std::exception& e) {
    LogLine(e.what());
    std::exit(1);
  }
  std::filesystem::path folder = fs::PathOf(home) / ("." + fs::SafeFilename(programName));
  SetAppPath(fs::TextOf(folder.lexically_normal()));
  // The folder and everything in it is the user's alone, also what an earlier version left readable.
  files::KeepNewFilesPrivate();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when the database is opened
  if (files::LogToFiles()) {
    // The folder is the user's alone before the first file is made in it.
    files::MakePrivate(AppPath());
    try {
      LogToFolder(AppPathResolve("logs"));
    } catch (const std::exception& e) {
      LogLine(e.what());
    }
  }
  Logf("Initialized Application Folder: {}", AppPath());
  const std::filesystem::path database = fs::PathOf(AppPath() + "/" + std::string(databaseFile));
  LogLine("Making a backup of the database.");
  // A damaged file is never copied over the backups' names: the start-up offers to restore instead.
  const DatabaseFileState state = BackUpAndInspect(database, fs::PathOf(AppPath() + "/backups"));
  files::MakePrivate(AppPath());
  return state;
}

std::string AppPathResolve(std::string_view name) {
  return fs::TextOf((fs::PathOf(AppPath()) / fs::PathOf(name)).lexically_normal());
}

}  // namespace quorvex::initializers
