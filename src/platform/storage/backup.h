#pragma once
// Copies and checks of whole database files, with SQLite's own online backup API, so that a copy
// made while the program runs is a consistent database, never a torn file.

#include <memory>
#include <string>

namespace quorvex::storage {

// A copy of the database at source, as it stands when the copy is made, into a new file at target
// (the caller makes sure none is there), with sqlite3_backup_*. Making it takes a read lock on the
// source and reads its schema: a write to the source by any connection waits until Run() has ended
// (or the copy is dropped), so the copy never holds a later state. Run() may be called on another
// thread than the one that made it. Both throw Error with SQLite's message (and code) when they
// cannot (a file that is not a database fails at once); a partial target may be left behind, which
// the caller removes.
class SnapshotCopy {
 public:
  SnapshotCopy(const std::string& source, const std::string& target);
  ~SnapshotCopy();
  SnapshotCopy(const SnapshotCopy&) = delete;
  SnapshotCopy& operator=(const SnapshotCopy&) = delete;

  // Copies every page and lets the source go; once only.
  void Run();

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

// Makes a SnapshotCopy and runs it.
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
