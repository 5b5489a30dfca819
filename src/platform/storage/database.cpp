/*
 * Lends SQLite connections from a mutex-guarded pool and runs statements and nested transactions
 * on them. A Connection owns its State while borrowed and hands it back on destruction, so the
 * statement cache survives from one borrower to the next. Statement leases point into that cache
 * and must end before their Connection does. Transactions share the State's depth counter, which
 * decides between a real transaction and a savepoint, so they must end in reverse order of
 * opening.
 */
#include "platform/storage/database.h"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <list>

namespace quorvex::storage {

struct Connection::State {
  // NOMUTEX drops SQLite's per-connection locking, which holds only as long as one thread at a
  // time uses the connection.
  explicit State(const std::string& path)
      : db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs) {}

  struct Cached {
    std::unique_ptr<SQLite::Statement> statement;
    bool inUse = false;
    std::list<const std::string*>::iterator recent;  // its place in the order of use
  };
  // Declared before the cache so that it is destroyed after it: statements are finalized while
  // their connection is still open.
  SQLite::Database db;
  std::unordered_map<std::string, Cached> statements;
  // Points at the map's own keys, which stay in place when an unordered_map rehashes; an entry
  // must leave both containers together.
  std::list<const std::string*> recentFirst;  // the cached texts, most recently used first
  int depth = 0;
};

namespace {

// Statements kept per connection: the program's own texts are a few dozen; texts made from values (a
// list's limit, an id list) would otherwise pile up for the life of the connection.
constexpr std::size_t kCachedStatements = 64;

}  // namespace

// --- Connection::Statement

Connection::Statement::Statement(SQLite::Statement* cached, bool* inUse,
                                 std::unique_ptr<SQLite::Statement> owned)
    : statement_(cached ? cached : owned.get()), inUse_(inUse), owned_(std::move(owned)) {}

Connection::Statement::Statement(Statement&& other) noexcept
    : statement_(other.statement_), inUse_(other.inUse_), owned_(std::move(other.owned_)) {
  other.statement_ = nullptr;
  // With the flag pointer cleared, the moved-from lease's destructor does nothing, and the
  // statement is reset once, by the new holder.
  other.inUse_ = nullptr;
}

Connection::Statement::~Statement() {
  // Null for a statement the lease owns, which is simply destroyed. A cached one is reset first,
  // because SQLite refuses to change the bindings of a statement still in progress.
  if (inUse_ != nullptr) {
    statement_->tryReset();
    try {
      statement_->clearBindings();
    } catch (...) {
    }
    *inUse_ = false;
  }
}

// --- Connection

Connection::Connection(Database* owner, std::unique_ptr<State> state)
    : owner_(owner), state_(std::move(state)) {}

Connection::Connection(Connection&& other) noexcept : owner_(other.owner_), state_(std::move(other.state_)) {}

Connection::~Connection() {
  // The state is null after a move, so only the last holder returns it to the pool.
  if (state_) owner_->release(std::move(state_));
}

SQLite::Database& Connection::Raw() { return state_->db; }

Connection::Statement Connection::Prepare(const std::string& sql) {
  auto& statements = state_->statements;
  auto& order = state_->recentFirst;
  auto found = statements.find(sql);
  if (found == statements.end()) {
    // Make room first: the least recently used statement that no lease holds goes.
    if (statements.size() >= kCachedStatements) {
      // Walks from the least recently used end. If all entries are leased, nothing is evicted and
      // the cache grows past its limit for now.
      for (auto it = order.end(); it != order.begin();) {
        --it;
        auto victim = statements.find(**it);
        if (victim->second.inUse) continue;
        order.erase(it);
        statements.erase(victim);
        break;
      }
    }
    auto statement = std::make_unique<SQLite::Statement>(state_->db, sql);  // throws before anything is kept
    found = statements.emplace(sql, State::Cached{std::move(statement), false, {}}).first;
    order.push_front(&found->first);
    found->second.recent = order.begin();
  } else {
    // Splicing relinks the node without invalidating the stored iterator.
    order.splice(order.begin(), order, found->second.recent);
  }
  State::Cached& cached = found->second;
  // Sharing the cached statement would reset the outer query's cursor and bindings, so a nested
  // use gets its own copy, which is never cached.
  if (cached.inUse) return Statement(nullptr, nullptr, std::make_unique<SQLite::Statement>(state_->db, sql));
  cached.inUse = true;
  return Statement(cached.statement.get(), &cached.inUse, nullptr);
}

std::size_t Connection::CachedStatements() const { return state_->statements.size(); }

int Connection::Exec(const std::string& sql, const std::vector<Value>& args) {
  Statement statement = Prepare(sql);
  // SQLite numbers parameters from 1.
  int index = 1;
  for (const Value& value : args) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            statement->bind(index);
          } else {
            statement->bind(index, v);
          }
        },
        value);
    ++index;
  }
  return statement->exec();
}

int64_t Connection::LastInsertRowid() { return state_->db.getLastInsertRowid(); }

int Connection::TransactionDepth() const { return state_->depth; }

// --- Transaction

Transaction::Transaction(Connection& connection) : connection_(connection), depth_(connection.state_->depth) {
  if (depth_ == 0) {
    connection_.Raw().exec("BEGIN IMMEDIATE");
  } else {
    // Named by depth: the first nested transaction uses quorvex_1, the next quorvex_2.
    connection_.Raw().exec(fmt::format("SAVEPOINT quorvex_{}", depth_));
  }
  // Raised only once the statement has succeeded; if it throws, the destructor won't run and the
  // depth must stay as it was.
  ++connection_.state_->depth;
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    if (depth_ == 0) {
      connection_.Raw().exec("ROLLBACK");
    } else {
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to follow.
      connection_.Raw().exec(fmt::format("ROLLBACK TO quorvex_{0}; RELEASE quorvex_{0}", depth_));
    }
  } catch (...) {
    // SQLite may already have rolled back (for example after a failed COMMIT); nothing is left open.
  }
  connection_.state_->depth = depth_;
}

void Transaction::Commit() {
  if (depth_ == 0) {
    connection_.Raw().exec("COMMIT");
  } else {
    connection_.Raw().exec(fmt::format("RELEASE quorvex_{}", depth_));
  }
  // Not reached when COMMIT or RELEASE throws, so the destructor still rolls back.
  done_ = true;
  connection_.state_->depth = depth_;
}

// --- Database

Database::Database(std::string path) : path_(std::move(path)) {
  release(open());  // fails here, at start, rather than on the first request
}

Database::~Database() = default;

std::unique_ptr<Connection::State> Database::open() {
  try {
    return std::make_unique<Connection::State>(path_);
  } catch (const SQLite::Exception& e) {
    throw Error(e.what(), e.getErrorCode());
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
}

Unavailable UnavailableKind(const std::exception& failure) {
  int code = 0;
  if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure)) {
    code = sqlite->getErrorCode();
  } else if (const auto* own = dynamic_cast<const Error*>(&failure)) {
    code = own->SqliteCode();
  }
  // The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff gives 10,
  // SQLITE_IOERR. A busy database falls to No.
  switch (code & 0xff) {
    case SQLITE_FULL:
      return Unavailable::DiskFull;
    case SQLITE_READONLY:
      return Unavailable::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Unavailable::Damaged;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return Unavailable::Unreachable;
    default:
      return Unavailable::No;
  }
}

Connection Database::Acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto state = std::move(idle_.back());
      idle_.pop_back();
      return Connection(this, std::move(state));
    }
  }
  // Opened outside the lock, so a slow open doesn't hold up threads that borrow or return
  // connections.
  return Connection(this, open());
}

void Database::release(std::unique_ptr<Connection::State> state) {
  std::lock_guard lock(mutex_);
  // States stay here until the Database is destroyed, so the pool keeps as many as were ever in
  // use at once; each Connection must end before its Database.
  idle_.push_back(std::move(state));
}

}  // namespace quorvex::storage
