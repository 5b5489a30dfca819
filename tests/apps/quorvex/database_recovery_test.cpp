// The program over a database file in trouble, as separate processes over one home: backups made at
// each start and pruned, a damaged or 0-byte file that opens the restore page (and 503 from the API)
// with the damaged bytes kept, the restore itself, and a read-only file that answers 503 with a message.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/api_client.h"
#include "support/http_client.h"
#include "support/serve_process.h"
#include "support/test_images.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

namespace stdfs = std::filesystem;

// Builds a state on disk by starting and stopping the program over a temporary home, changes
// production.db while no process runs, then starts the program again and looks at both its HTTP
// answers and the files it leaves. The helpers read the backup folder, the files set aside and the
// integrity of a copy, so a test can show that the damaged bytes were kept and not backed up.
// Stopping the process before touching its file matters: otherwise the test would race with the
// program's own writes.
std::string bytesOf(const stdfs::path& path) { return ReadFileBytes(path.string()); }
void writeBytes(const stdfs::path& path, const std::string& bytes) { WriteFileBytes(path.string(), bytes); }

// A missing folder gives an empty list, where directory_iterator would throw. The order of the
// result is unspecified.
std::vector<stdfs::path> backupsIn(const stdfs::path& folder) {
  std::vector<stdfs::path> found;
  if (!stdfs::exists(folder)) return found;
  for (const auto& entry : stdfs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

std::vector<stdfs::path> setAside(const stdfs::path& appFolder) {
  std::vector<stdfs::path> found;
  for (const auto& entry : stdfs::directory_iterator(appFolder)) {
    // The prefix is longer than the live file's name, so production.db itself does not match.
    if (entry.path().filename().string().starts_with("production.db.damaged-")) found.push_back(entry.path());
  }
  return found;
}

// Opened read-only so that the check cannot change the file. SQLite answers "ok" for a sound
// database and otherwise the first problem it found; a file it cannot read throws and fails the
// test.
std::string integrityOf(const stdfs::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
  return db.execAndGet("PRAGMA integrity_check").getString();
}

// A home whose database holds one product, made by a first start (which made no backup: there was no
// file yet) and a second start (which backed it up).
void startTwiceWithOneProduct(const stdfs::path& home) {
  {
    // The product is saved and the process stopped before the second start, so the backup made
    // then contains it.
    ServeProcess first(home);
    Api(first.Port()).Create("product", {{"name", "Zapisany"}, {"unit", "szt"}, {"price", "10"}});
    first.Stop();
  }
  ServeProcess second(home);
  second.Stop();
}

// The first start has no file to back up, so 15 starts make at most 14 backups. With one made at
// each later start, a count of 12 or less needs the older ones pruned, and the lower bound catches
// pruning that goes too far.
TEST(DatabaseBackups, FifteenStartsLeaveAtMostTwelveBackupsEachIntact) {
  TempDir home;
  const stdfs::path backups = home.Path() / ".Quorvex" / "backups";
  for (int start = 0; start < 15; ++start) {
    ServeProcess server(home.Path());
    Api(server.Port()).Create("customer", {{"name", "Klient " + std::to_string(start)}});
    server.Stop();
  }
  const auto files = backupsIn(backups);
  EXPECT_GE(files.size(), 10u);
  EXPECT_LE(files.size(), 12u);
  for (const auto& file : files) {
    EXPECT_TRUE(file.filename().string().starts_with("backup-")) << file;
    EXPECT_EQ(integrityOf(file), "ok") << file;
  }
}

TEST(DatabaseRecovery, DamagedFileOpensTheRestorePageKeepsItsBytesAndRestores) {
  TempDir home;
  startTwiceWithOneProduct(home.Path());
  const stdfs::path database = home.Path() / ".Quorvex" / "production.db";
  std::string damaged = bytesOf(database);
  // The first 4,096 bytes hold the SQLite header and stay intact, so the file still looks like a
  // database and the damage shows only when later pages are read. Every fifth byte from there on
  // is overwritten.
  for (std::size_t i = 4096; i < damaged.size(); i += 5) damaged[i] = '\x5A';  // every page but the first
  writeBytes(database, damaged);
  // Counted before the start under test, since a start is when a backup would be made.
  const std::size_t backupsBefore = backupsIn(home.Path() / ".Quorvex" / "backups").size();

  ServeProcess server(home.Path());
  const HttpResult page = Get(server.Port(), "/");
  EXPECT_EQ(page.status, 503);
  EXPECT_NE(page.body.find("Plik bazy danych jest uszkodzony i nie można go odczytać."), std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("Przywróć najnowszą kopię zapasową"), std::string::npos) << page.body;
  for (const char* target : {"/api/v1/invoice", "/api/v1/product", "/api/v1/settings/1"}) {
    const ApiResult res = Api(server.Port()).Get(target);
    EXPECT_EQ(res.status, 503) << target;
    EXPECT_EQ(res.json["message"],
              "Plik bazy danych jest uszkodzony. Uruchom program ponownie, aby przywrócić kopię zapasową.")
        << res.text;
  }
  EXPECT_EQ(
      Api(server.Port()).Post("/api/v1/product", {{"name", "Nowy"}, {"unit", "szt"}, {"price", "1"}}).status,
      503);
  // Compared after reads and a refused write, so none of them may have touched the file.
  EXPECT_EQ(bytesOf(database), damaged) << "the damaged file was changed before a restore";
  EXPECT_EQ(backupsIn(home.Path() / ".Quorvex" / "backups").size(), backupsBefore)
      << "a damaged file was backed up";

  // The request the restore page's button stands for: a form post with no fields. The 303 sends
  // the browser back to the start page.
  HttpRequest restore;
  restore.method = "POST";
  restore.target = "/restore";
  restore.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  const HttpResult restored = Send(server.Port(), restore);
  EXPECT_EQ(restored.status, 303);
  EXPECT_EQ(restored.Header("Location"), "/");
  // Asked of the same process: the restored database is in use without a restart.
  const ApiResult products = Api(server.Port()).Get("/api/v1/product");
  ASSERT_EQ(products.status, 200) << products.text;
  ASSERT_EQ(products.json["data"].size(), 1u);
  EXPECT_EQ(products.json["data"][0]["name"], "Zapisany");
  EXPECT_EQ(Get(server.Port(), "/").status, 200);
  // Exactly one file is set aside, with the damaged bytes unchanged, so nothing is lost by
  // restoring.
  const auto aside = setAside(home.Path() / ".Quorvex");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(bytesOf(aside[0]), damaged);
  server.Stop();

  // The next start is an ordinary one.
  ServeProcess next(home.Path());
  EXPECT_EQ(Api(next.Port()).Get("/api/v1/product").json["data"].size(), 1u);
}

// Grows the database of home past the size that is backed up in the background: a table of its own
// (the program leaves tables it does not describe as they are).
void growPastBackgroundBackupSize(const stdfs::path& home) {
  SQLite::Database raw((home / ".Quorvex" / "production.db").string(), SQLite::OPEN_READWRITE);
  raw.exec("CREATE TABLE filler (data BLOB)");
  // Five rows of 1,048,576 zero bytes add a little over 5 MiB. The program must be stopped, as
  // this connection sets no wait for a lock.
  SQLite::Statement insert(raw, "INSERT INTO filler (data) VALUES (zeroblob(1048576))");
  for (int i = 0; i < 5; ++i) {
    insert.exec();
    // SQLiteCpp refuses to execute a finished statement again until it is reset.
    insert.reset();
  }
}

TEST(DatabaseRecovery, LargeFileIsBackedUpWhileTheProgramServesAndDamageFoundThenOpensTheRestorePage) {
  TempDir home;
  const stdfs::path backups = home.Path() / ".Quorvex" / "backups";
  {
    ServeProcess first(home.Path());
    Api(first.Port()).Create("product", {{"name", "Zapisany"}, {"unit", "szt"}, {"price", "10"}});
    first.Stop();
  }
  growPastBackgroundBackupSize(home.Path());
  {
    // Backed up in the background: the program answers at once, and the backup is whole.
    ServeProcess second(home.Path());
    // Saved right after the start, when the background copy may still be running; the write must
    // neither wait for it nor fail.
    const ApiResult saved =
        Api(second.Port()).Post("/api/v1/product", {{"name", "Po starcie"}, {"unit", "szt"}, {"price", "1"}});
    EXPECT_EQ(saved.status, 200) << saved.text;
    second.Stop();
  }
  // Looked at only once the process has stopped, so no copy is still being written. The first
  // start made none, so the one file comes from the second.
  const auto made = backupsIn(backups);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(integrityOf(made[0]), "ok");
  {
    SQLite::Database copy(made[0].string(), SQLite::OPEN_READONLY);
    // Names are joined by commas, so a copy that took in the later write would give "Zapisany,Po
    // starcie".
    EXPECT_EQ(copy.execAndGet("SELECT group_concat(name) FROM products").getString(), "Zapisany")
        << "the backup holds a write made after the start";
  }

  const stdfs::path database = home.Path() / ".Quorvex" / "production.db";
  std::string damaged = bytesOf(database);
  for (std::size_t i = 4096; i < damaged.size(); i += 5) damaged[i] = '\x5A';  // every page but the first
  writeBytes(database, damaged);
  ServeProcess server(home.Path());
  int status = 0;
  // The background check takes an unknown time, and until it ends the page may answer normally. Up
  // to 200 tries with 50 ms between them allow about 10 seconds, and the loop ends at the first
  // 503.
  for (int waited = 0; waited < 200 && status != 503; ++waited) {
    status = Get(server.Port(), "/").status;
    if (status != 503) usleep(50000);
  }
  EXPECT_EQ(status, 503) << "the damage found by the background check did not open the restore page";
  EXPECT_EQ(Api(server.Port()).Get("/api/v1/product").status, 503);
  EXPECT_EQ(backupsIn(backups).size(), 1u) << "a damaged file was backed up";

  HttpRequest restore;
  restore.method = "POST";
  restore.target = "/restore";
  restore.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  EXPECT_EQ(Send(server.Port(), restore).status, 303);
  const ApiResult products = Api(server.Port()).Get("/api/v1/product");
  ASSERT_EQ(products.status, 200) << products.text;
  // "Po starcie" was saved after the backup's state was fixed, so restoring brings back one
  // product, not two.
  ASSERT_EQ(products.json["data"].size(), 1u);
  EXPECT_EQ(products.json["data"][0]["name"], "Zapisany");
  EXPECT_EQ(setAside(home.Path() / ".Quorvex").size(), 1u);
  server.Stop();
}

TEST(DatabaseRecovery, EmptyFileIsNotTakenForANewDatabase) {
  TempDir home;
  startTwiceWithOneProduct(home.Path());
  const stdfs::path database = home.Path() / ".Quorvex" / "production.db";
  // SQLite opens a 0-byte file as a valid empty database, so without a check of its own the
  // program would create its tables there and the user's loss would look like a fresh start.
  writeBytes(database, "");
  ServeProcess server(home.Path());
  const HttpResult page = Get(server.Port(), "/invoice");
  EXPECT_EQ(page.status, 503);
  EXPECT_NE(page.body.find("Plik bazy danych jest pusty (0 bajtów)."), std::string::npos) << page.body;
  EXPECT_EQ(Api(server.Port()).Get("/api/v1/invoice").status, 503);
  EXPECT_EQ(stdfs::file_size(database), 0u) << "tables were created in the empty file";
}

// Makes a file read-only even for root (the immutable flag), or by its mode for other users; undone
// when destroyed so the temporary folder can be removed.
class ReadOnlyFile {
 public:
  // The file must exist already. Declare the object after the temporary folder and before the
  // server, so that it is destroyed after the server and before the folder.
  explicit ReadOnlyFile(stdfs::path path) : path_(std::move(path)) { set(true); }
  ~ReadOnlyFile() { set(false); }

 private:
  // A void function because ASSERT_ macros return from the function they are in, which
  // constructors and destructors do not allow.
  void set(bool on) {
    // Root ignores the mode bits, so they would not stop a process run as root from writing. For
    // other users the mode is replaced whole: 0400 when on, 0600 when off.
    if (geteuid() != 0) {
      stdfs::permissions(
          path_, on ? stdfs::perms::owner_read : stdfs::perms::owner_read | stdfs::perms::owner_write);
      return;
    }
    // Opened for reading in both directions, since an immutable file cannot be opened for writing,
    // not even to clear the flag.
    const int fd = open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << path_;
    int flags = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    // Changes the one bit and keeps the file's other flags as they were read.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // An EXPECT, so the descriptor is still closed when the flag is refused, as on a filesystem
    // without it or without the needed capability.
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << "cannot set the immutable flag on " << path_;
    close(fd);
  }
  stdfs::path path_;
};

TEST(DatabaseRecovery, ReadOnlyFileAnswers503WithAMessage) {
  TempDir home;
  startTwiceWithOneProduct(home.Path());
  {
    // Done before the file is made read-only; the block closes the connection first.
    SQLite::Database raw((home.Path() / ".Quorvex" / "production.db").string(), SQLite::OPEN_READWRITE);
    raw.exec("UPDATE settings SET language = 'en' WHERE id = 1");
  }
  ReadOnlyFile readOnly(home.Path() / ".Quorvex" / "production.db");
  ServeProcess server(home.Path());
  Api api(server.Port());
  // Reading still works: a read-only file is not treated as a damaged one.
  EXPECT_EQ(api.Get("/api/v1/product").json["data"].size(), 1u);
  const ApiResult res = api.Post("/api/v1/product", {{"name", "Nowy"}, {"unit", "szt"}, {"price", "1"}});
  EXPECT_EQ(res.status, 503) << res.text;
  // In the user's language, here English.
  EXPECT_EQ(res.json["message"], "The database file is read-only: the changes were not saved.") << res.text;
  server.Stop();
}

}  // namespace
}  // namespace quorvex::testing
