#pragma once
// The database handle: one SQLite file shared by all request threads. Each thread borrows a connection
// of its own from a small pool (SQLite's file locking with a thirty-second busy timeout orders the
// writers), every write runs in a transaction taken with BEGIN IMMEDIATE so that two writers never
// deadlock, and prepared statements are kept per connection.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quorvex::storage {

// A failure of the storage layer (SQLite's own errors arrive as SQLite::Exception, also a runtime_error).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The failure with SQLite's primary result code kept (0 when there is none).
  Error(const std::string& message, int sqliteCode) : std::runtime_error(message), sqliteCode_(sqliteCode) {}
  int SqliteCode() const { return sqliteCode_; }

 private:
  int sqliteCode_ = 0;
};

// A first-match query or a read by id found no live row.
class RecordNotFound : public Error {
 public:
  RecordNotFound() : Error("record not found") {}
};

// Why the database file cannot serve a request at all (as opposed to a refused value): the disk is
// full, the file is read-only, the file is damaged (or not a database), or it cannot be reached.
enum class Unavailable { No, DiskFull, ReadOnly, Damaged, Unreachable };

// The kind of a failure thrown by SQLite (directly or through this layer); Unavailable::No for every
// other failure.
Unavailable UnavailableKind(const std::exception& failure);

// A bound parameter of a hand-written condition.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

// How long a connection waits for another one's write. Each write waits for its commit to reach the
// disk, which on a slow or busy disk takes a good part of a second: a queue of saves (an import, a
// second window) must not fail after five seconds with "database is locked".
inline constexpr int kBusyTimeoutMs = 30000;

class Database;

// One borrowed connection; goes back to its Database's pool when destroyed. Use it from one thread.
class Connection {
 public:
  struct State;

  // A statement prepared once per connection and SQL text; reset with its bindings cleared when the
  // lease ends. A text already in use on this connection (a nested query) gets a fresh statement.
  class Statement {
   public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();
    SQLite::Statement& operator*() { return *statement_; }
    SQLite::Statement* operator->() { return statement_; }

   private:
    friend class Connection;
    Statement(SQLite::Statement* cached, bool* inUse, std::unique_ptr<SQLite::Statement> owned);
    SQLite::Statement* statement_;
    bool* inUse_;
    std::unique_ptr<SQLite::Statement> owned_;
  };

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  // The SQLite connection itself, for hand-written SQL.
  SQLite::Database& Raw();
  // The statement for sql, from this connection's cache of the most recently used ones.
  Statement Prepare(const std::string& sql);
  // How many statements the cache holds (at most a few dozen).
  std::size_t CachedStatements() const;
  // Runs a statement with the values bound in order; returns the number of rows it changed.
  int Exec(const std::string& sql, const std::vector<Value>& args = {});
  int64_t LastInsertRowid();
  // Depth of open transactions on this connection: 0 outside any.
  int TransactionDepth() const;

 private:
  friend class Database;
  friend class Transaction;
  Connection(Database* owner, std::unique_ptr<State> state);
  Database* owner_;
  std::unique_ptr<State> state_;
};

// A write transaction on a connection: BEGIN IMMEDIATE in the constructor (waiting up to the busy
// timeout for other writers), or a savepoint when the connection is already inside one, so that a
// nested write (a hook's insert) is undone alone when it fails. Rolled back by the destructor unless
// committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Connection& connection_;
  int depth_;
  bool done_ = false;
};

class Database {
 public:
  // Opens the file, creating it when missing, with the busy timeout, SQLite's default journal mode and
  // foreign keys not enforced. Throws Error with SQLite's message when it cannot be opened.
  explicit Database(std::string path);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  const std::string& Path() const { return path_; }

  // Borrows a connection (opening another when all are in use).
  Connection Acquire();

  // Runs fn(Connection&) inside one write transaction taken before fn starts, so that a check and the
  // write that depends on it cannot be interleaved with another writer. Commits when fn returns,
  // rolls back when it throws.
  template <class Fn>
  auto Write(Fn&& fn) {
    Connection connection = Acquire();
    Transaction tx(connection);
    if constexpr (std::is_void_v<decltype(fn(connection))>) {
      fn(connection);
      tx.Commit();
    } else {
      auto result = fn(connection);
      tx.Commit();
      return result;
    }
  }

 private:
  friend class Connection;
  std::unique_ptr<Connection::State> open();
  void release(std::unique_ptr<Connection::State> state);

  std::string path_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection::State>> idle_;
};

}  // namespace quorvex::storage
