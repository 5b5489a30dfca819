// The application folder, the start-up backup and the file helpers on a real temporary home.
#include "initializers/folders.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>

#include "platform/clock/local_time.h"
#include "support/test_server.h"
#include "utils/fs/fs.h"

namespace quorvex {
namespace {

namespace stdfs = std::filesystem;

// Makes the parent folders first, since an ofstream does not create them. Binary mode keeps the
// bytes exactly as given, which the damaged-database test relies on when it compares the file
// afterwards.
void writeFile(const stdfs::path& p, const std::string& text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string readFile(const stdfs::path& p) { return fs::ReadFile(p.string()); }

// A folder that does not exist gives an empty list instead of the exception directory_iterator
// would throw, so zero backups can be asserted whether or not the folder was made. The order of
// the entries is unspecified.
std::vector<stdfs::path> entries(const stdfs::path& folder) {
  std::vector<stdfs::path> out;
  if (stdfs::exists(folder))
    for (const auto& e : stdfs::directory_iterator(folder)) out.push_back(e.path());
  return out;
}

TEST(SetupFolders, FirstStartCreatesTheFolderButNoBackup) {
  testing::TempDir home;
  // HOME has to point at the temporary folder before SetupFolders runs, as the application folder
  // is expected beneath it. The last argument, 1, replaces a value that is already set.
  setenv("HOME", home.Path().c_str(), 1);
  ::testing::internal::CaptureStderr();
  initializers::SetupFolders("Quorvex", "production.db");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(initializers::AppPath(), (home.Path() / ".Quorvex").string());
  EXPECT_TRUE(stdfs::is_directory(home.Path() / ".Quorvex"));
  EXPECT_FALSE(stdfs::exists(home.Path() / ".Quorvex" / "backups"));
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Initialized Application Folder: )")));
  // The message is logged on a first start too, although there is no database to copy and no
  // backups folder appears.
  EXPECT_NE(log.find("Making a backup of the database.\n"), std::string::npos);
}

TEST(SetupFolders, LaterStartMakesACheckedCopyOfTheDatabase) {
  testing::TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  const stdfs::path database = home.Path() / ".Quorvex" / "production.db";
  stdfs::create_directories(database.parent_path());
  {
    SQLite::Database db(database.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('Łódź')");
  }
  EXPECT_EQ(initializers::SetupFolders("Quorvex", "production.db"), initializers::DatabaseFileState::Good);
  auto backups = entries(home.Path() / ".Quorvex" / "backups");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(std::regex_match(backups[0].filename().string(), std::regex(R"(backup-\d{14}\.db)")));
  SQLite::Database copy(backups[0].string(), SQLite::OPEN_READONLY);
  // integrity_check answers "ok" for a sound database; the row read next shows that the content,
  // with its non-ASCII letters, came along.
  EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
  EXPECT_EQ(copy.execAndGet("SELECT text FROM notes").getString(), "Łódź");
}

TEST(SetupFolders, DamagedDatabaseIsNotCopiedOverABackupName) {
  testing::TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  // The explicit length keeps the zero byte in the middle, where the string would otherwise end
  // after 15 characters. 23 takes in the whole literal: 15 characters, a zero, two control bytes,
  // the four of " end" and the closing zero.
  std::string bytes("SQLite format 3\0\x01\x02 end", 23);
  writeFile(home.Path() / ".Quorvex" / "production.db", bytes);
  EXPECT_EQ(initializers::SetupFolders("Quorvex", "production.db"), initializers::DatabaseFileState::Damaged);
  EXPECT_EQ(entries(home.Path() / ".Quorvex" / "backups").size(), 0u);
  EXPECT_EQ(readFile(home.Path() / ".Quorvex" / "production.db"), bytes);
}

TEST(SetupFolders, NarrowsWhatAnEarlierVersionLeftReadableToTheUser) {
  testing::TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  stdfs::path folder = home.Path() / ".Quorvex";
  writeFile(folder / "production.db", "SQLite format 3");
  writeFile(folder / "talvane-quorvex-company-logo.jpg", "jpeg");
  writeFile(folder / "backups" / "backup-20240101000000.db", "old");
  // Modes are set outright because those of new files depend on the process's mask, which can
  // differ between machines.
  for (const auto& path : {folder, folder / "backups"}) stdfs::permissions(path, stdfs::perms(0755));
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) stdfs::permissions(entry.path(), stdfs::perms(0644));
  }
  initializers::SetupFolders("Quorvex", "production.db");
  // A file made afterwards, as the database's journal or the logo are, is private from the start.
  writeFile(folder / "later.txt", "new");
  EXPECT_EQ(stdfs::status(folder).permissions(), stdfs::perms(0700));
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    // The iterator does not visit the folder itself, hence the separate check above. later.txt
    // must come out at 0600 although writeFile asks for no mode, so the process's mask has to take
    // the group and other bits away.
    auto expected = entry.is_directory() ? stdfs::perms(0700) : stdfs::perms(0600);
    EXPECT_EQ(entry.status().permissions(), expected) << entry.path();
  }
  // Named one by one, because the loop would pass without a word if SetupFolders had removed these
  // files.
  EXPECT_EQ(stdfs::status(folder / "talvane-quorvex-company-logo.jpg").permissions(), stdfs::perms(0600));
  EXPECT_EQ(stdfs::status(folder / "backups" / "backup-20240101000000.db").permissions(), stdfs::perms(0600));
}

TEST(Backup, NamesFilesByStampAndExtension) {
  testing::TempDir dir;
  writeFile(dir.Path() / "data" / "noext", "plain");
  writeFile(dir.Path() / "data" / "archive.tar.gz", "zipped");
  fs::Backup((dir.Path() / "data" / "noext").string(), (dir.Path() / "out").string(),
             clock::LocalStamp(std::time(nullptr)));
  fs::Backup((dir.Path() / "data" / "archive.tar.gz").string(), (dir.Path() / "out").string(),
             clock::LocalStamp(std::time(nullptr)));
  std::vector<std::string> names;
  for (const auto& p : entries(dir.Path() / "out")) names.push_back(p.filename().string());
  // Puts the .bak file first: with equal stamps ".bak" sorts before ".gz", and if the clock ticks
  // between the two calls the first file has the smaller stamp.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(backup-\d{14}\.bak)"))) << names[0];
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(backup-\d{14}\.gz)"))) << names[1];
}

TEST(Backup, MissingSourceFailsBeforeCreatingAnything) {
  testing::TempDir dir;
  EXPECT_THROW(fs::Backup((dir.Path() / "absent.db").string(), (dir.Path() / "out").string(),
                          clock::LocalStamp(std::time(nullptr))),
               fs::FsError);
  // The check of the source has to come before the target folder is made, or a failed backup would
  // leave an empty folder behind.
  EXPECT_FALSE(stdfs::exists(dir.Path() / "out"));
}

TEST(Backup, CopiesAFolderTreeAndRefusesAFolderWithExtension) {
  testing::TempDir dir;
  writeFile(dir.Path() / "src" / "a.txt", "A");
  writeFile(dir.Path() / "src" / "sub" / "b.txt", "B");
  // An empty folder is in no file's path, so copying files alone would lose it.
  stdfs::create_directories(dir.Path() / "src" / "empty");
  fs::Backup((dir.Path() / "src").string(), (dir.Path() / "out").string(),
             clock::LocalStamp(std::time(nullptr)));
  auto made = entries(dir.Path() / "out");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(std::regex_match(made[0].filename().string(), std::regex(R"(backup-\d{14})")));
  EXPECT_EQ(readFile(made[0] / "a.txt"), "A");
  EXPECT_EQ(readFile(made[0] / "sub" / "b.txt"), "B");
  EXPECT_TRUE(stdfs::is_directory(made[0] / "empty"));

  stdfs::create_directories(dir.Path() / "folder.d");
  // A try block instead of EXPECT_THROW, because the message is compared too; FAIL is reached when
  // nothing is thrown.
  try {
    fs::Backup((dir.Path() / "folder.d").string(), (dir.Path() / "out2").string(),
               clock::LocalStamp(std::time(nullptr)));
    FAIL() << "expected a refusal";
  } catch (const fs::FsError& e) {
    EXPECT_STREQ(e.what(), "unsupported file type: .d");
  }
  EXPECT_FALSE(stdfs::exists(dir.Path() / "out2"));
}

TEST(AppPathResolve, JoinsAndCleansNames) {
  initializers::SetAppPath("/home/user/.Quorvex");
  EXPECT_EQ(initializers::AppPathResolve("./talvane-quorvex-company-logo.jpg"),
            "/home/user/.Quorvex/talvane-quorvex-company-logo.jpg");
  EXPECT_EQ(initializers::AppPathResolve("talvane-quorvex-company-logo.jpg"),
            "/home/user/.Quorvex/talvane-quorvex-company-logo.jpg");
  // "a/.." cancels out and "./" vanishes, which leaves b/c under the folder.
  EXPECT_EQ(initializers::AppPathResolve("a/../b/./c"), "/home/user/.Quorvex/b/c");
}

TEST(BuildFS, ExposesBuiltInFilesRelativeToTheFolder) {
  auto assets = fs::BuildFS("dist/assets");
  EXPECT_TRUE(assets.Find("thirdparty/FuzzySearch.js"));
  EXPECT_TRUE(assets.Find("/thirdparty/./FuzzySearch.js"));
  // A leading slash and single dots are cleaned off, as above, but a path that climbs over the
  // root finds nothing.
  EXPECT_FALSE(assets.Find("../translations/pl.yml"));
  EXPECT_TRUE(assets.IsDir("thirdparty"));
  EXPECT_TRUE(assets.IsDir(""));
  EXPECT_FALSE(assets.IsDir("thirdparty/FuzzySearch.js"));
  EXPECT_EQ(fs::ReadFile("thirdparty/flatpickr-locales/pl.js", &assets).empty(), false);
  EXPECT_THROW(fs::ReadFile("missing.js", &assets), fs::FsError);
  EXPECT_THROW(fs::BuildFS("../outside"), fs::FsError);
  EXPECT_THROW(fs::BuildFS(""), fs::FsError);
}

}  // namespace
}  // namespace quorvex
