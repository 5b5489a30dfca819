// Backups of the database file at start and their restore, on real SQLite files in a temporary folder.
#include "initializers/backup.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>

#include "initializers/folders.h"
#include "platform/storage/backup.h"
#include "support/test_images.h"
#include "support/test_server.h"
#include "utils/fs/backups.h"

namespace quorvex::initializers {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// A real database with one table of `rows` rows of about 1 KB each.
void makeDatabase(const stdfs::path& path, int rows, const std::string& tag = "row") {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, text TEXT)");
  SQLite::Transaction tx(db);
  for (int i = 0; i < rows; ++i) {
    SQLite::Statement insert(db, "INSERT INTO notes (text) VALUES (?)");
    insert.bind(1, tag + std::string(1000, 'x'));
    insert.exec();
  }
  tx.commit();
}

// Reads three characters, so a tag that a test wants to compare must be exactly three long, as
// "old" and "two" are.
std::string firstTag(const stdfs::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT substr(text, 1, 3) FROM notes ORDER BY id LIMIT 1").getString();
}

std::string bytesOf(const stdfs::path& path) { return testing::ReadFileBytes(path.string()); }
void writeBytes(const stdfs::path& path, const std::string& bytes) {
  testing::WriteFileBytes(path.string(), bytes);
}

std::vector<std::string> namesIn(const stdfs::path& folder) {
  std::vector<std::string> names;
  // A folder that was not made counts as empty, so a test for no backup passes whether or not the
  // code created the folder first.
  if (!stdfs::exists(folder)) return names;
  for (const auto& entry : stdfs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A copy of a good database with its second half cut off: the header is fine, the pages are not.
std::string truncatedDatabase(const stdfs::path& scratch) {
  makeDatabase(scratch, 200);
  std::string bytes = bytesOf(scratch);
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// Makes the free space look like a fixed number of bytes for as long as the object lives. Probes
// do not nest: the destructor clears the probe and does not bring back an earlier one, so one must
// end before the next begins.
class FreeSpaceProbe {
 public:
  explicit FreeSpaceProbe(std::uintmax_t bytes) {
    fs::SetFreeSpaceProbe([bytes](const stdfs::path&) { return bytes; });
  }
  ~FreeSpaceProbe() { fs::SetFreeSpaceProbe({}); }
};

TEST(BackUpDatabase, MakesACheckedCopyUnderABackupName) {
  TempDir dir;
  makeDatabase(dir.Path() / "production.db", 50);
  const BackupResult result = BackUpDatabase(dir.Path() / "production.db", dir.Path() / "backups");
  ASSERT_EQ(result.outcome, BackupOutcome::Made) << result.message;
  const auto names = namesIn(dir.Path() / "backups");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(result.made.filename().string(), names[0]);
  EXPECT_TRUE(names[0].starts_with("backup-") && names[0].ends_with(".db")) << names[0];
  EXPECT_TRUE(storage::CheckDatabaseFile(result.made.string(), storage::Check::Full));
  SQLite::Database copy(result.made.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(copy.execAndGet("SELECT count(*) FROM notes").getInt(), 50);
}

// Pins the free space that a backup needs to twice the size of the database: for a file of 61440
// bytes, 122879 free bytes skip the backup and 122880 allow it.
TEST(BackUpDatabase, NearlyFullDiskSkipsTheBackupAndLeavesNoFile) {
  TempDir dir;
  const stdfs::path database = dir.Path() / "production.db";
  makeDatabase(database, 50);
  const auto size = stdfs::file_size(database);
  {
    FreeSpaceProbe probe(2 * size - 1);
    ::testing::internal::CaptureStderr();
    const BackupResult result = BackUpDatabase(database, dir.Path() / "backups");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcome, BackupOutcome::SkippedLowSpace);
    EXPECT_NE(log.find("warning: no backup of the database was made"), std::string::npos) << log;
    EXPECT_EQ(namesIn(dir.Path() / "backups"), std::vector<std::string>{});
  }
  FreeSpaceProbe enough(2 * size);
  EXPECT_EQ(BackUpDatabase(database, dir.Path() / "backups").outcome, BackupOutcome::Made);
}

TEST(BackUpDatabase, DamagedSourceLeavesNoBackupAndRemovesLeftoverPartials) {
  TempDir dir;
  const stdfs::path database = dir.Path() / "production.db";
  writeBytes(database, truncatedDatabase(dir.Path() / "scratch.db"));
  stdfs::create_directories(dir.Path() / "backups");
  // The leading dot does not hide this file from namesIn, so the empty list below proves that the
  // leftover is gone and that the failed copy left nothing either.
  writeBytes(dir.Path() / "backups" / ".backup-20261215100000.db.partial", "left by a crash");
  const BackupResult result = BackUpDatabase(database, dir.Path() / "backups");
  EXPECT_EQ(result.outcome, BackupOutcome::Failed);
  EXPECT_EQ(namesIn(dir.Path() / "backups"), std::vector<std::string>{});
}

// A file above the size that is backed up in the background (about 1 KB a row).
constexpr int kLargeRows = static_cast<int>(kBackgroundBackupBytes / 1000) + 200;

TEST(BackUpAndInspect, LargeFileIsCopiedInTheBackgroundAsItWasBeforeTheStartWroteToIt) {
  TempDir dir;
  const stdfs::path database = dir.Path() / "production.db";
  makeDatabase(database, kLargeRows, "old");
  // kLargeRows rests on an estimate of the row size. Should the file come out below the limit, the
  // test would no longer exercise the background copy.
  ASSERT_GE(stdfs::file_size(database), kBackgroundBackupBytes);
  // Good is only the answer of the first look at the file; how the copy went is told later by
  // AwaitBackgroundBackup.
  EXPECT_EQ(BackUpAndInspect(database, dir.Path() / "backups"), DatabaseFileState::Good);
  EXPECT_TRUE(BackupInBackground());
  {
    // The start's first write: it waits for the copy instead of slipping into it.
    SQLite::Database db(database.string(), SQLite::OPEN_READWRITE);
    // Without a timeout SQLite reports a locked file at once; with it, the UPDATE can wait up to
    // 30 seconds for the copy to let go.
    db.setBusyTimeout(30000);
    // Replaces just the tag, as substr from 4 keeps the rest: "oldxxx" becomes "newxxx". The
    // backup must still read "old" afterwards.
    db.exec("UPDATE notes SET text = 'new' || substr(text, 4)");
  }
  const BackupResult result = AwaitBackgroundBackup();
  ASSERT_EQ(result.outcome, BackupOutcome::Made) << result.message;
  EXPECT_EQ(namesIn(dir.Path() / "backups"), std::vector<std::string>{result.made.filename().string()});
  EXPECT_EQ(firstTag(result.made), "old");
  EXPECT_EQ(firstTag(database), "new");
  EXPECT_TRUE(storage::CheckDatabaseFile(result.made.string(), storage::Check::Full));
  EXPECT_EQ(BackupWarning(), "");
}

TEST(BackUpAndInspect, LargeFileDamagedInsideIsReportedOnceTheBackgroundCheckFindsIt) {
  TempDir dir;
  const stdfs::path database = dir.Path() / "production.db";
  makeDatabase(database, kLargeRows);
  std::string bytes = bytesOf(database);
  // Overwrites every seventh byte of the second half and leaves the length as it was, so neither
  // the header nor the file size gives the damage away.
  for (std::size_t i = bytes.size() / 2; i < bytes.size(); i += 7) bytes[i] = '\x5A';
  writeBytes(database, bytes);
  // Atomic, because the handler may run on the thread that does the background work.
  std::atomic<int> heard{0};
  EXPECT_EQ(BackUpAndInspect(database, dir.Path() / "backups"), DatabaseFileState::Good);
  // Set after the background work has begun, yet no finding is lost: a handler that comes too late
  // is called on the spot, as the end of this test shows.
  OnDamageFoundLater([&] { ++heard; });
  EXPECT_EQ(AwaitBackgroundBackup().outcome, BackupOutcome::Failed);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(namesIn(dir.Path() / "backups"), std::vector<std::string>{});
  EXPECT_EQ(bytesOf(database), bytes);
  // A handler given after the finding hears of it at once.
  std::atomic<int> late{0};
  OnDamageFoundLater([&] { ++late; });
  EXPECT_EQ(late, 1);
  // The handler holds a reference to late, which ends with this test, so it has to be taken away
  // first.
  OnDamageFoundLater({});
}

TEST(BackUpAndInspect, LargeFileThatIsNotADatabaseIsToldDamagedAtOnce) {
  TempDir dir;
  const stdfs::path database = dir.Path() / "production.db";
  // Ten bytes above the limit, so the size alone would send it to the background; without a SQLite
  // header it is turned down at once.
  writeBytes(database, std::string(kBackgroundBackupBytes + 10, 'q'));
  EXPECT_EQ(BackUpAndInspect(database, dir.Path() / "backups"), DatabaseFileState::Damaged);
  EXPECT_EQ(namesIn(dir.Path() / "backups"), std::vector<std::string>{});
}

TEST(PruneBackups, KeepsTheNewestGoodBackupWhenAllNewerOnesAreDamaged) {
  TempDir dir;
  const stdfs::path folder = dir.Path() / "backups";
  stdfs::create_directories(folder);
  makeDatabase(folder / "backup-20261201100000.db", 1, "old");
  makeDatabase(folder / "backup-20261201110000.db", 1, "god");  // the newest good one
  // The names run from 20261215100000 to 20261215100011, all later than the two good files, so
  // pruning by age alone would delete both good ones.
  for (int i = 0; i < 12; ++i) {
    writeBytes(folder / ("backup-202612151000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".db"),
               "truncated by an earlier version");
  }
  PruneBackups(folder, ".db");
  const auto names = namesIn(folder);
  // 14 files went in. Ten damaged ones stay, and the newest good one is kept on top of them, which
  // makes 11.
  EXPECT_EQ(names.size(), 11u);
  EXPECT_NE(std::find(names.begin(), names.end(), "backup-20261201110000.db"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "backup-20261201100000.db"), names.end());
  EXPECT_EQ(NewestGoodBackup(folder, ".db"), folder / "backup-20261201110000.db");
}

TEST(InspectDatabaseFile, TellsMissingEmptyDamagedAndGood) {
  TempDir dir;
  const std::string truncated = truncatedDatabase(dir.Path() / "scratch.db");
  makeDatabase(dir.Path() / "good.db", 3);
  std::string badPage = bytesOf(dir.Path() / "good.db");
  // 4096 is SQLite's default page size, so page 1 with the header and the table list stays whole
  // and the page with the rows is spoiled.
  for (std::size_t i = 4096; i < badPage.size(); i += 7) badPage[i] = '\x5A';  // pages overwritten
  // No value means that no file is written, while the empty text makes a file of zero bytes. The
  // length 16 keeps the zero byte that closes the SQLite header string and that a conversion from
  // a plain literal would drop.
  const std::pair<std::optional<std::string>, DatabaseFileState> cases[] = {
      {std::nullopt, DatabaseFileState::Missing},
      {"", DatabaseFileState::Empty},
      {"plain text, not a database at all", DatabaseFileState::Damaged},
      {std::string("SQLite format 3\0", 16), DatabaseFileState::Damaged},
      {truncated, DatabaseFileState::Damaged},
      {badPage, DatabaseFileState::Damaged},
      {bytesOf(dir.Path() / "good.db"), DatabaseFileState::Good},
  };
  int n = 0;
  for (const auto& [bytes, state] : cases) {
    const stdfs::path path = dir.Path() / ("case" + std::to_string(n++) + ".db");
    if (bytes) writeBytes(path, *bytes);
    EXPECT_EQ(InspectDatabaseFile(path), state) << "case " << n - 1;
  }
}

// The newest backup by name, 20261215120000, is damaged; the restore has to pass over it and take
// 20261215100000.
TEST(RestoreNewestBackup, MovesTheDamagedFileAsideAndPutsTheBackupInPlace) {
  TempDir dir;
  const stdfs::path database = dir.Path() / "production.db";
  const stdfs::path folder = dir.Path() / "backups";
  stdfs::create_directories(folder);
  makeDatabase(folder / "backup-20261214100000.db", 2, "one");
  makeDatabase(folder / "backup-20261215100000.db", 2, "two");
  writeBytes(folder / "backup-20261215120000.db", "damaged copy");
  const std::string damaged = truncatedDatabase(dir.Path() / "scratch.db");
  writeBytes(database, damaged);

  EXPECT_EQ(RestoreNewestBackup(database, folder), folder / "backup-20261215100000.db");
  EXPECT_EQ(firstTag(database), "two");
  EXPECT_EQ(InspectDatabaseFile(database), DatabaseFileState::Good);
  // The name ends in a part that the test does not know, so the file is found by its prefix;
  // exactly one must be there, with the damaged bytes unchanged.
  std::vector<stdfs::path> aside;
  for (const auto& entry : stdfs::directory_iterator(dir.Path())) {
    if (entry.path().filename().string().starts_with("production.db.damaged-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(bytesOf(aside[0]), damaged);
  // The backup itself is untouched.
  EXPECT_EQ(firstTag(folder / "backup-20261215100000.db"), "two");
}

// The search for a good backup must fail before the damaged file is moved, or the user would be
// left with no database file at all.
TEST(RestoreNewestBackup, WithoutAGoodBackupLeavesTheDamagedFileWhereItIs) {
  TempDir dir;
  const stdfs::path database = dir.Path() / "production.db";
  stdfs::create_directories(dir.Path() / "backups");
  writeBytes(dir.Path() / "backups" / "backup-20261215120000.db", "damaged copy");
  writeBytes(database, "damaged original");
  EXPECT_THROW(RestoreNewestBackup(database, dir.Path() / "backups"), std::runtime_error);
  EXPECT_EQ(bytesOf(database), "damaged original");
}

}  // namespace
}  // namespace quorvex::initializers

namespace quorvex::initializers {
namespace {

TEST(SetupFoldersBackup, StartOnANearlyFullDiskLeavesNoPartialBackup) {
  testing::TempDir home;
  // SetupFolders looks under HOME and puts a dot before the name, so Quorvex becomes .Quorvex in
  // the temporary folder.
  setenv("HOME", home.Path().c_str(), 1);
  const stdfs::path database = home.Path() / ".Quorvex" / "production.db";
  stdfs::create_directories(database.parent_path());
  makeDatabase(database, 100);
  {
    FreeSpaceProbe probe(2 * stdfs::file_size(database) - 1);
    EXPECT_EQ(SetupFolders("Quorvex", "production.db"), DatabaseFileState::Good);
    EXPECT_EQ(namesIn(home.Path() / ".Quorvex" / "backups"), std::vector<std::string>{});
    // The pages say so until a later start makes a backup.
    EXPECT_EQ(BackupWarning(),
              "Nie utworzono kopii zapasowej bazy danych: na dysku jest za mało wolnego miejsca.");
  }
  // The faked shortage has ended with the block, so this start makes the backup, and its success
  // clears the warning.
  EXPECT_EQ(SetupFolders("Quorvex", "production.db"), DatabaseFileState::Good);
  EXPECT_EQ(namesIn(home.Path() / ".Quorvex" / "backups").size(), 1u);
  EXPECT_EQ(BackupWarning(), "");
}

}  // namespace
}  // namespace quorvex::initializers
