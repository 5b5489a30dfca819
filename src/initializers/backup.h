#pragma once
// The database file at start-up: its state, the backup made at each start, which backups are kept,
// and restoring the newest good one over a damaged file.
//
// A backup is written to a hidden temporary file with SQLite's backup API, checked with
// "PRAGMA quick_check" and only then renamed to its "backup-<stamp>.db" name, so a backup name never
// holds a partial or damaged copy. No backup is made when the free space is below twice the size of
// the database. Kept: the 10 newest, the newest of each of the last 12 months, the newest of each
// year; the newest backup that passes the check is never deleted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvex::initializers {

enum class BackupOutcome { NoDatabase, Made, SkippedLowSpace, Failed };

struct BackupResult {
  BackupOutcome outcome = BackupOutcome::NoDatabase;
  std::filesystem::path made;  // the new backup when one was made
  std::string message;         // the warning for the log when none was made
};

// Backs the database file up into folder and prunes the folder (see above). Never throws: a backup
// that fails or is skipped is reported, and start-up goes on.
BackupResult BackUpDatabase(const std::filesystem::path& database, const std::filesystem::path& folder);

// The warning the pages show about the last BackUpDatabase: a phrase key of the translations ("" when
// a backup was made or none was due).
std::string BackupWarning();

// Deletes the backups that retention does not keep, never the newest good one. checked names a
// backup known to pass the check (the one just made), which is not read again.
void PruneBackups(const std::filesystem::path& folder, const std::string& extension,
                  const std::filesystem::path& checked = {});

// The newest backup in folder that passes "PRAGMA quick_check".
std::optional<std::filesystem::path> NewestGoodBackup(const std::filesystem::path& folder,
                                                      const std::string& extension);

enum class DatabaseFileState { Missing, Good, Empty, Damaged };

// Missing (no file: a first start), Empty (0 bytes), Damaged (not a database, or it fails the quick
// check) or Good (also when it cannot be checked now, locked by another program for example).
DatabaseFileState InspectDatabaseFile(const std::filesystem::path& database);

// The start-up's two steps in one reading of the file: the backup's checked copy shows the file
// Good; only when no copy was made, or it failed, is the file itself inspected. A file that is not
// Good is never backed up (a damaged copy never takes a backup's name) and leaves no warning.
//
// A file of kBackgroundBackupBytes or more is copied on a thread of its own, so that the program
// starts without waiting for it: the copy's snapshot is fixed before this returns (writes wait until
// it has been copied, so the backup is the file as it was before this start changed anything), and
// only a file whose schema cannot be read is told Damaged here. When the copy's check later shows the
// file itself damaged, the handler given to OnDamageFoundLater is called.
DatabaseFileState BackUpAndInspect(const std::filesystem::path& database,
                                   const std::filesystem::path& folder);

// Files at least this large are backed up in the background (see BackUpAndInspect).
inline constexpr std::uintmax_t kBackgroundBackupBytes = 4u << 20;

// Whether a backup started by BackUpAndInspect is running or has run in the background.
bool BackupInBackground();

// Waits until a backup running in the background has ended (at once when none runs) and returns
// its result (outcome NoDatabase when there was none).
BackupResult AwaitBackgroundBackup();

// The handler called (once, from the backup's thread, or at once when that has happened already)
// when the background backup finds the database file damaged.
void OnDamageFoundLater(std::function<void()> handler);

// Moves the database file (and a journal beside it) aside under "<name>.damaged-<stamp>" (never over
// an existing file) and puts a copy of the newest good backup in its place. Returns the backup used.
// Throws std::runtime_error when there is no good backup or a step fails (the damaged file stays
// where it is when the move fails, and is never deleted).
std::filesystem::path RestoreNewestBackup(const std::filesystem::path& database,
                                          const std::filesystem::path& folder);

}  // namespace quorvex::initializers
