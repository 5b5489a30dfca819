// Failures of real SQLite files sorted by what they mean for the user: full, read-only, damaged.
#include "platform/storage/database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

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
  EXPECT_EQ(kindOf([&] {
              Database db(garbage);
              db.Acquire().Exec("SELECT * FROM sqlite_master");
            }),
            Unavailable::Damaged);
  EXPECT_EQ(kindOf([&] { Database db((dir.Path() / "missing" / "x.db").string()); }),
            Unavailable::Unreachable);
  EXPECT_EQ(kindOf([&] {
              SQLite::Database db(path, SQLite::OPEN_READWRITE);
              db.exec("SELECT * FROM no_such_table");
            }),
            Unavailable::No);
  EXPECT_EQ(UnavailableKind(std::runtime_error("other")), Unavailable::No);
}

// Texts made from values (a list's limit, an id list) must not pile up statements for the life of a
// connection; a statement that a query still holds is never the one let go.
TEST(StatementCache, KeepsTheRecentlyUsedAndNeverTheOnesInUse) {
  testing::TempDir dir;
  Database db((dir.Path() / "cache.db").string());
  Connection connection = db.Acquire();
  connection.Exec("CREATE TABLE t (x INTEGER)");
  connection.Exec("INSERT INTO t VALUES (1), (2), (3)");

  Connection::Statement held = connection.Prepare("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(held->executeStep());
  for (int limit = 0; limit < 5000; ++limit) {
    Connection::Statement one = connection.Prepare("SELECT x FROM t LIMIT " + std::to_string(limit));
    while (one->executeStep()) {
    }
  }
  EXPECT_LE(connection.CachedStatements(), 64u);
  // The held statement goes on where it stopped.
  ASSERT_TRUE(held->executeStep());
  EXPECT_EQ(held->getColumn(0).getInt(), 2);

  // A text used again and again stays cached while others pass through.
  for (int i = 0; i < 200; ++i) {
    Connection::Statement again = connection.Prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(again->executeStep());
    EXPECT_EQ(again->getColumn(0).getInt(), 3);
    Connection::Statement other = connection.Prepare("SELECT " + std::to_string(i));
    ASSERT_TRUE(other->executeStep());
  }
  EXPECT_LE(connection.CachedStatements(), 64u);
}

}  // namespace
}  // namespace quorvex::storage
