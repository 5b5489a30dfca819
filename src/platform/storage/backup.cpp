#include "platform/storage/backup.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/storage/database.h"
#include "utils/fs/path.h"

namespace quorvex::storage {

namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, CloseDatabase>;

Handle openFile(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Handle handle(raw);
  if (rc != SQLITE_OK) {
    throw Error(std::string("open ") + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)), rc);
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return handle;
}

}  // namespace

struct SnapshotCopy::Handles {
  Handle from;
  Handle to;
  sqlite3_backup* backup = nullptr;
  bool reading = false;  // the read transaction on the source is open

  void end() {
    if (backup) sqlite3_backup_finish(backup);
    backup = nullptr;
    if (reading) sqlite3_exec(from.get(), "COMMIT", nullptr, nullptr, nullptr);
    reading = false;
  }
};

SnapshotCopy::SnapshotCopy(const std::string& source, const std::string& target)
    : handles_(std::make_unique<Handles>()) {
  // Opened for writing (when the file allows it) so that a journal left by a crash is rolled back
  // first, instead of making the source unreadable.
  handles_->from = openFile(source, SQLITE_OPEN_READWRITE);
  // The read transaction holds the source's shared lock from here to the end of Run(): reading the
  // schema takes it (and fails at once for a file that is not a database).
  auto exec = [&](const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(handles_->from.get(), sql, nullptr, nullptr, &message);
    std::unique_ptr<char, void (*)(void*)> owned(message, sqlite3_free);
    if (rc != SQLITE_OK) {
      handles_->end();
      throw Error(std::string("backup: ") + (message ? message : sqlite3_errstr(rc)), rc & 0xff);
    }
  };
  exec("BEGIN");
  handles_->reading = true;
  exec("SELECT count(*) FROM sqlite_master");
  handles_->to = openFile(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  handles_->backup = sqlite3_backup_init(handles_->to.get(), "main", handles_->from.get(), "main");
  if (handles_->backup == nullptr) {
    const int code = sqlite3_errcode(handles_->to.get());
    const std::string message = sqlite3_errmsg(handles_->to.get());
    handles_->end();
    throw Error("backup: " + message, code);
  }
}

SnapshotCopy::~SnapshotCopy() {
  if (handles_) handles_->end();
}

void SnapshotCopy::Run() {
  if (!handles_->backup) throw Error("backup: the copy has already run", SQLITE_MISUSE);
  int rc = SQLITE_OK;
  do {
    rc = sqlite3_backup_step(handles_->backup, 1024);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  handles_->end();
  if (rc != SQLITE_DONE) throw Error(std::string("backup: ") + sqlite3_errstr(rc), rc);
}

void CopyDatabase(const std::string& source, const std::string& target) {
  SnapshotCopy(source, target).Run();
}

CheckResult CheckDatabase(const std::string& path, Check check) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(fs::PathOf(path), ec);
  if (ec) return CheckResult::Unavailable;
  if (size == 0) return CheckResult::Damaged;
  sqlite3* raw = nullptr;
  // Opened for writing (when the file allows it) so that a journal left by a crash is rolled back
  // first, as any connection would, instead of making the file unreadable.
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Handle db(raw);
  auto verdict = [](int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? CheckResult::Damaged
                                                                 : CheckResult::Unavailable;
  };
  if (rc != SQLITE_OK) return verdict(rc);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_stmt* statement = nullptr;
  const char* sql = check == Check::Quick ? "PRAGMA quick_check" : "PRAGMA integrity_check";
  rc = sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) return verdict(rc);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(statement, sqlite3_finalize);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) return verdict(rc);
  const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  const bool ok = first != nullptr && std::string_view(first) == "ok";
  return ok ? CheckResult::Ok : CheckResult::Damaged;
}

bool CheckDatabaseFile(const std::string& path, Check check) {
  return CheckDatabase(path, check) == CheckResult::Ok;
}

}  // namespace quorvex::storage
