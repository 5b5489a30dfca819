#pragma once
// Files that only their owner may read: the program's folder, database, backups, logo and session file
// hold the user's business data and the run's secret. POSIX modes here; the Windows build keeps the
// profile's own access lists.

#include <string>

namespace quorvex::files {

// From now on, every file and folder this process creates is its owner's alone (umask 077), also the
// ones that libraries create (the database's journal, the backups).
void KeepNewFilesPrivate();

// Sets path to its owner's alone: folders 0700 and files 0600, everything below a folder as well.
// Files made by an earlier version with wider modes are narrowed this way. Failures are ignored: a
// file that cannot be changed is not the caller's to mend.
void MakePrivate(const std::string& path);

}  // namespace quorvex::files
