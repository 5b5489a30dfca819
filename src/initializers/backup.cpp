#include "initializers/backup.h"

#include <fmt/format.h>

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/clock/local_time.h"
#include "platform/storage/backup.h"
#include "utils/fs/backups.h"
#include "utils/fs/fs.h"
#include "utils/fs/path.h"
#include "utils/log.h"

namespace quorvex::initializers {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kPartialSuffix = ".partial";
constexpr const char* kLowSpaceWarning =
    "Nie utworzono kopii zapasowej bazy danych: na dysku jest za mało wolnego miejsca.";
constexpr const char* kFailedWarning = "Nie udało się utworzyć kopii zapasowej bazy danych.";

std::mutex warningMutex;
std::string warning;

void setWarning(std::string text) {
  std::lock_guard lock(warningMutex);
  warning = std::move(text);
}

void removeQuietly(const stdfs::path& path) {
  std::error_code ec;
  stdfs::remove(path, ec);
  stdfs::remove(fs::PathOf(fs::TextOf(path) + "-journal"), ec);
}

// Temporary files of backups that a crash or a full disk interrupted.
void removeLeftovers(const stdfs::path& folder) {
  std::error_code ec;
  std::vector<stdfs::path> leftovers;
  for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator();
       it.increment(ec)) {
    const std::string name = fs::TextOf(it->path().filename());
    if (name.starts_with(".backup-") && name.find(kPartialSuffix) != std::string::npos)
      leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) stdfs::remove(path, ec);
}

}  // namespace

std::string BackupWarning() {
  std::lock_guard lock(warningMutex);
  return warning;
}

namespace {

// A backup between its preparation and its end: the copy is made, not yet run.
struct PendingBackup {
  stdfs::path partial;
  std::string stamp;
  std::string extension;
  std::unique_ptr<storage::SnapshotCopy> copy;
};

BackupResult failed(const stdfs::path& partial, const std::string& reason) {
  removeQuietly(partial);
  BackupResult result;
  result.outcome = BackupOutcome::Failed;
  result.message = fmt::format("warning: no backup of the database was made: {}", reason);
  LogLine(result.message);
  setWarning(kFailedWarning);
  return result;
}

// Everything before the copy runs: the free space, the leftovers, the copy's snapshot. The result
// when no copy is to be run (no database, too little space, a copy that cannot be made).
std::optional<BackupResult> prepare(const stdfs::path& database, const stdfs::path& folder,
                                    PendingBackup& pending) {
  BackupResult result;
  setWarning("");
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(database, ec);
  if (ec) return result;  // no database yet
  pending.extension = fs::TextOf(database.extension());
  stdfs::create_directories(folder, ec);
  removeLeftovers(folder);
  const std::uintmax_t available = fs::FreeSpace(folder);
  if (available < 2 * size) {
    result.outcome = BackupOutcome::SkippedLowSpace;
    result.message = fmt::format("warning: no backup of the database was made: {} bytes free, {} needed",
                                 available, 2 * size);
    LogLine(result.message);
    setWarning(kLowSpaceWarning);
    return result;
  }
  pending.stamp = clock::LocalStamp(std::time(nullptr));
  pending.partial = folder / (".backup-" + pending.stamp + pending.extension + std::string(kPartialSuffix));
  try {
    removeQuietly(pending.partial);
    pending.copy = std::make_unique<storage::SnapshotCopy>(fs::TextOf(database), fs::TextOf(pending.partial));
  } catch (const std::exception& e) {
    BackupResult failure = failed(pending.partial, e.what());
    PruneBackups(folder, pending.extension);
    return failure;
  }
  return std::nullopt;
}

// Runs the prepared copy, checks it, gives it its name and prunes the folder.
BackupResult complete(PendingBackup& pending, const stdfs::path& folder) {
  BackupResult result;
  try {
    pending.copy->Run();
    pending.copy.reset();
    if (!storage::CheckDatabaseFile(fs::TextOf(pending.partial)))
      throw std::runtime_error("the copy fails the quick check");
    const stdfs::path target = fs::NewBackupPath(folder, pending.stamp, pending.extension);
    stdfs::rename(pending.partial, target);
    result.outcome = BackupOutcome::Made;
    result.made = target;
  } catch (const std::exception& e) {
    pending.copy.reset();
    result = failed(pending.partial, e.what());
  }
  PruneBackups(folder, pending.extension, result.made);
  return result;
}

// The backup of a large file on its thread, its result, and who hears of a damaged file.
struct Background {
  std::mutex mutex;
  std::condition_variable ended;
  std::thread thread;
  bool started = false;
  bool running = false;
  bool damaged = false;
  BackupResult result;
  std::function<void()> onDamage;
  bool heard = false;  // onDamage has been called

  ~Background() {
    if (thread.joinable()) thread.join();
  }
};

Background& background() {
  static Background state;
  return state;
}

// Starts the backup of a large file in the background: Good when it runs; nothing when no copy could
// be made, and the file must then be inspected here.
std::optional<DatabaseFileState> backUpInBackground(const stdfs::path& database, const stdfs::path& folder) {
  auto pending = std::make_shared<PendingBackup>();
  if (prepare(database, folder, *pending)) return std::nullopt;
  Background& state = background();
  std::unique_lock lock(state.mutex);
  state.started = true;
  state.running = true;
  state.thread = std::thread([pending, database, folder, &state] {
    BackupResult result = complete(*pending, folder);
    bool damaged = false;
    if (result.outcome == BackupOutcome::Failed) {
      damaged = InspectDatabaseFile(database) == DatabaseFileState::Damaged;
      if (damaged) {
        setWarning("");  // the restore page speaks of the file itself
        Logf("error:  the database file {} is damaged", fs::TextOf(database));
      }
    }
    std::function<void()> handler;
    {
      std::lock_guard guard(state.mutex);
      state.result = result;
      state.damaged = damaged;
      if (damaged && state.onDamage && !state.heard) {
        state.heard = true;
        handler = state.onDamage;
      }
    }
    // Heard before the backup counts as ended: whoever waits for it finds the gate armed.
    if (handler) handler();
    {
      std::lock_guard guard(state.mutex);
      state.running = false;
    }
    state.ended.notify_all();
  });
  return DatabaseFileState::Good;
}

}  // namespace

BackupResult BackUpDatabase(const stdfs::path& database, const stdfs::path& folder) {
  PendingBackup pending;
  if (auto result = prepare(database, folder, pending)) return *result;
  return complete(pending, folder);
}

bool BackupInBackground() {
  Background& state = background();
  std::lock_guard lock(state.mutex);
  return state.started;
}

BackupResult AwaitBackgroundBackup() {
  Background& state = background();
  std::unique_lock lock(state.mutex);
  state.ended.wait(lock, [&] { return !state.running; });
  return state.result;
}

void OnDamageFoundLater(std::function<void()> handler) {
  Background& state = background();
  std::unique_lock lock(state.mutex);
  state.onDamage = std::move(handler);
  state.heard = false;
  if (state.damaged && state.onDamage) {
    state.heard = true;
    auto call = state.onDamage;
    lock.unlock();
    call();
  }
}

std::optional<stdfs::path> NewestGoodBackup(const stdfs::path& folder, const std::string& extension) {
  const auto backups = fs::ListBackups(folder, extension);
  for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
    if (storage::CheckDatabaseFile(fs::TextOf(it->path))) return it->path;
  }
  return std::nullopt;
}

void PruneBackups(const stdfs::path& folder, const std::string& extension, const stdfs::path& checked) {
  const auto backups = fs::ListBackups(folder, extension);
  std::vector<bool> kept = fs::KeptBackups(backups, clock::LocalStamp(std::time(nullptr)));
  // The newest good backup is kept whatever its age (the newer ones may all be damaged copies).
  for (std::size_t i = backups.size(); i-- > 0;) {
    if ((!checked.empty() && backups[i].path == checked) ||
        storage::CheckDatabaseFile(fs::TextOf(backups[i].path))) {
      kept[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < backups.size(); ++i) {
    if (kept[i]) continue;
    std::error_code ec;
    stdfs::remove(backups[i].path, ec);
    if (ec) Logf("warning: cannot delete the old backup {}: {}", fs::TextOf(backups[i].path), ec.message());
  }
}

DatabaseFileState InspectDatabaseFile(const stdfs::path& database) {
  std::error_code ec;
  const auto status = stdfs::status(database, ec);
  if (status.type() == stdfs::file_type::not_found) return DatabaseFileState::Missing;
  const std::uintmax_t size = stdfs::file_size(database, ec);
  if (!ec && size == 0) return DatabaseFileState::Empty;
  // A file that cannot be looked at now (locked by another program, unreadable) is not called
  // damaged: opening it as usual reports what is wrong.
  return storage::CheckDatabase(fs::TextOf(database)) == storage::CheckResult::Damaged
             ? DatabaseFileState::Damaged
             : DatabaseFileState::Good;
}

DatabaseFileState BackUpAndInspect(const stdfs::path& database, const stdfs::path& folder) {
  {
    // A new start: what an earlier one left running ends first, and its findings are forgotten.
    Background& state = background();
    std::unique_lock lock(state.mutex);
    state.ended.wait(lock, [&] { return !state.running; });
    if (state.thread.joinable()) state.thread.join();
    state.started = false;
    state.damaged = false;
    state.result = BackupResult{};
    state.onDamage = nullptr;
    state.heard = false;
  }
  std::error_code ec;
  const auto status = stdfs::status(database, ec);
  const std::uintmax_t size =
      status.type() == stdfs::file_type::not_found ? 0 : stdfs::file_size(database, ec);
  if (status.type() == stdfs::file_type::not_found || ec || size == 0) return InspectDatabaseFile(database);
  if (size >= kBackgroundBackupBytes) {
    if (auto state = backUpInBackground(database, folder)) return *state;
  } else if (BackUpDatabase(database, folder).outcome == BackupOutcome::Made) {
    // The backup API reads every page of the file and the check reads every page of the copy: a
    // copy that passes shows that the file itself reads whole.
    return DatabaseFileState::Good;
  }
  const DatabaseFileState state = InspectDatabaseFile(database);
  if (state != DatabaseFileState::Good) setWarning("");  // the restore page speaks of the file itself
  return state;
}

stdfs::path RestoreNewestBackup(const stdfs::path& database, const stdfs::path& folder) {
  const auto backup = NewestGoodBackup(folder, fs::TextOf(database.extension()));
  if (!backup) throw std::runtime_error("there is no backup that passes the check");
  std::error_code ec;
  // Copied beside the database first, so that the rename below is the only step that replaces it.
  const stdfs::path incoming = fs::PathOf(fs::TextOf(database) + ".restoring");
  removeQuietly(incoming);
  try {
    storage::CopyDatabase(fs::TextOf(*backup), fs::TextOf(incoming));
  } catch (const std::exception& e) {
    removeQuietly(incoming);
    throw std::runtime_error(std::string("cannot copy the backup: ") + e.what());
  }
  const std::string stamp = clock::LocalStamp(std::time(nullptr));
  stdfs::path aside = fs::PathOf(fs::TextOf(database) + ".damaged-" + stamp);
  for (int n = 1; stdfs::exists(aside, ec); ++n)
    aside = fs::PathOf(fs::TextOf(database) + ".damaged-" + stamp + "-" + std::to_string(n));
  if (stdfs::exists(database, ec)) {
    stdfs::rename(database, aside, ec);
    if (ec) {
      removeQuietly(incoming);
      throw std::runtime_error("cannot move the damaged file aside: " + ec.message());
    }
    const stdfs::path journal = fs::PathOf(fs::TextOf(database) + "-journal");
    if (stdfs::exists(journal, ec)) stdfs::rename(journal, fs::PathOf(fs::TextOf(aside) + "-journal"), ec);
  }
  stdfs::rename(incoming, database, ec);
  if (ec) throw std::runtime_error("cannot put the backup in place: " + ec.message());
  Logf("Restored the database from {}; the damaged file is kept as {}", fs::TextOf(*backup),
       fs::TextOf(aside));
  return *backup;
}

}  // namespace quorvex::initializers
