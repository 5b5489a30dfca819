#pragma once
// Copies and checks of whole database files, with SQLite's own online backup API, so that a copy
// made while the program runs is a consistent database, never a torn file.

#include <string>

namespace quorvex::storage {

// Copies the database at source into a new file at target (the caller makes sure none is there) with
// sqlite3_backup_*. Throws Error with SQLite's message (and code) when it cannot; a partial target may
// be left behind, which the caller removes.
void CopyDatabase(const std::string& source, const std::string& target);

// How deep CheckDatabaseFile looks: "PRAGMA quick_check" or the slower "PRAGMA integrity_check".
enum class Check { Quick, Full };

enum class CheckResult {
  Ok,           // the check answers "ok"
  Damaged,      // 0 bytes, not a database, or the check finds damage
  Unavailable,  // missing, locked by another program, unreadable: nothing is known about its content
};

// Checks the database file (a journal left by a crash is rolled back first, as any connection would).
// Never throws.
CheckResult CheckDatabase(const std::string& path, Check check = Check::Quick);

// True when CheckDatabase answers Ok.
bool CheckDatabaseFile(const std::string& path, Check check = Check::Quick);

}  // namespace quorvex::storage
