// Failures of real SQLite files sorted by what they mean for the user: full, read-only, damaged.
#include "platform/storage/database.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>

#include "support/test_server.h"

namespace quorvex::storage {
namespace {

Unavailable kindOf(const std::function<void()>& failing) {
  try {
    failing();
  } catch (const std::exception& e) {
    return UnavailableKind(e);
  }
  ADD_FAILURE() << "nothing failed";
  return Unavailable::No;
}

TEST(UnavailableKind, SortsRealFailures) {
  testing::TempDir dir;
  const std::string path = (dir.Path() / "a.db").string();
  {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE t (x TEXT)");
  }
  EXPECT_EQ(kindOf([&] {
              SQLite::Database db(path, SQLite::OPEN_READWRITE);
              db.exec("PRAGMA max_page_count = 3");  // the file may not grow: as a full disk
              db.exec("INSERT INTO t VALUES (zeroblob(100000))");
            }),
            Unavailable::DiskFull);
  EXPECT_EQ(kindOf([&] {
              SQLite::Database db(path, SQLite::OPEN_READONLY);
              db.exec("INSERT INTO t VALUES ('x')");
            }),
            Unavailable::ReadOnly);
  const std::string garbage = (dir.Path() / "garbage.db").string();
  std::ofstream(garbage) << std::string(8192, 'g');
  EXPECT_EQ(kindOf([&] { Database db(garbage); db.Acquire().Exec("SELECT * FROM sqlite_master"); }),
            Unavailable::Damaged);
  EXPECT_EQ(kindOf([&] { Database db((dir.Path() / "missing" / "x.db").string()); }), Unavailable::Unreachable);
  EXPECT_EQ(kindOf([&] {
              SQLite::Database db(path, SQLite::OPEN_READWRITE);
              db.exec("SELECT * FROM no_such_table");
            }),
            Unavailable::No);
  EXPECT_EQ(UnavailableKind(std::runtime_error("other")), Unavailable::No);
}

}  // namespace
}  // namespace quorvex::storage
