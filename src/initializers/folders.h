#pragma once
// The application folder: ".<program name>" in the user's home directory, holding the database file,
// the backups folder (a checked copy of the database per start, pruned) and the company logo.

#include <string>
#include <string_view>

#include "initializers/backup.h"

namespace quorvex::initializers {

// The full path of the application folder; empty until SetupFolders has run, fixed afterwards.
const std::string& AppPath();

// Sets the application folder path without touching the disk (tests and tools).
void SetAppPath(std::string path);

// The user's home directory from the platform (HOME, or the user profile folder on Windows).
// Throws std::runtime_error when it cannot be determined.
std::string HomeDir();

// Creates the application folder, sets AppPath, logs two lines, tells the state of the database file
// and, when it is good, backs it up into "<AppPath>/backups" (initializers/backup.h). The folder and all
// in it become the user's alone (folders 0700, files 0600), and so does every file the process creates
// afterwards. Ends the process with exit status 1 when the home directory is unknown.
DatabaseFileState SetupFolders(std::string_view programName, std::string_view databaseFile);

// AppPath joined with name and cleaned lexically ("./logo.jpg" → "<AppPath>/logo.jpg").
std::string AppPathResolve(std::string_view name);

}  // namespace quorvex::initializers
