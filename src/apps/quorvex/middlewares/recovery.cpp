/*
 * Holds requests back while the database file is unusable and lets the user restore a backup. One
 * Recovery object is shared by the handler from gate() and, for the later variant, by the arm
 * function. While its active flag is set, the gate answers each request itself; once restore() has
 * replaced the file and connected the database, the flag drops and requests pass to the next
 * handler.
 */
#include "apps/quorvex/middlewares/recovery.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/App.h"
#include "apps/quorvex/config.h"
#include "apps/quorvex/database.h"
#include "controllers/envelope.h"
#include "i18n/i18n.h"
#include "platform/templates/Engine.h"
#include "utils/fs/path.h"
#include "utils/log.h"

namespace quorvex::program {

namespace {

struct Recovery {
  initializers::DatabaseFileState state;
  std::string database;
  std::string backups;
  // Atomic because the gate reads it on each request without taking the lock.
  std::atomic<bool> active{true};
  // Lets one restore run at a time.
  std::mutex restoring;
};

constexpr const char* kDamagedMessage =
    "Plik bazy danych jest uszkodzony. Uruchom program ponownie, aby przywrócić kopię zapasową.";

void sendPage(http::Context& ctx, const Recovery& recovery, const std::string& failure) {
  // Looked up anew for each page, so the page names the backup that is newest at that moment; the
  // name is empty when there is none.
  const auto backup = initializers::NewestGoodBackup(fs::PathOf(recovery.backups), ".db");
  nlohmann::json data{{"Settings", {{"Language", controllers::UserLanguage()}}},
                      {"ProgramName", kProgramName},
                      {"Database", recovery.database},
                      {"Empty", recovery.state == initializers::DatabaseFileState::Empty},
                      {"Backup", backup ? fs::TextOf(backup->filename()) : std::string()},
                      {"Failure", failure}};
  auto engine = app::ViewEngine();
  // Without a view engine a short plain text stands in for the page.
  std::string html = engine ? engine->Render("restore", data) : std::string("database damaged");
  ctx.Status(503).Send(std::move(html), "text/html; charset=utf-8");
}

void restore(http::Context& ctx, Recovery& recovery) {
  std::lock_guard lock(recovery.restoring);
  // Of two restore requests at once, the second waits for the lock, finds the work done and is
  // only redirected, so the fresh database is not replaced again.
  if (!recovery.active) {
    ctx.Set("Location", "/");
    // 303 makes the browser follow with a GET, so reloading does not post the restore again.
    ctx.Status(303).SendString("");
    return;
  }
  try {
    initializers::RestoreNewestBackup(fs::PathOf(recovery.database), fs::PathOf(recovery.backups));
  } catch (const std::exception& e) {
    Logf("error:  restore failed: {}", e.what());
    // The gate stays active after a failure, and the page shows the reason.
    sendPage(ctx, recovery, e.what());
    return;
  }
  ConnectDatabase(recovery.database);
  // Dropped only after the connection is made; otherwise requests would pass the gate before the
  // restored database is open.
  recovery.active = false;
  ctx.Set("Location", "/");
  ctx.Status(303).SendString("");
}

}  // namespace

namespace {

http::Handler gate(std::shared_ptr<Recovery> recovery) {
  return [recovery](http::Context& ctx) {
    if (!recovery->active) {
      ctx.Next();
      return;
    }
    // Tested before the other cases, since this is the one request that can lift the gate.
    if (ctx.Method() == "POST" && ctx.Path() == "/restore") {
      restore(ctx, *recovery);
    } else if (ctx.Path().starts_with("/api/")) {
      ctx.Status(503).SendJSON(
          nlohmann::json{{"message", i18n::Translate(controllers::UserLanguage(), kDamagedMessage)}}.dump());
    } else {
      sendPage(ctx, *recovery, "");
    }
  };
}

std::shared_ptr<Recovery> makeRecovery(initializers::DatabaseFileState state, std::string database,
                                       std::string backups, bool active) {
  auto recovery = std::make_shared<Recovery>();
  recovery->state = state;
  recovery->database = std::move(database);
  recovery->backups = std::move(backups);
  recovery->active = active;
  return recovery;
}

}  // namespace

http::Handler RecoveryGate(initializers::DatabaseFileState state, std::string database, std::string backups) {
  auto recovery = makeRecovery(state, std::move(database), std::move(backups), true);
  Logf("error:  the database file {} is {}: waiting for a restore", recovery->database,
       state == initializers::DatabaseFileState::Empty ? "empty" : "damaged");
  return gate(recovery);
}

LaterRecoveryGate RecoveryGateForLater(std::string database, std::string backups) {
  auto recovery =
      makeRecovery(initializers::DatabaseFileState::Damaged, std::move(database), std::move(backups), false);
  // Holds the same Recovery as the handler, so setting the flag here closes a gate that is already
  // installed.
  auto arm = [recovery] {
    Logf("error:  the database file {} is damaged: waiting for a restore", recovery->database);
    recovery->active = true;
  };
  return {gate(recovery), arm};
}

}  // namespace quorvex::program
