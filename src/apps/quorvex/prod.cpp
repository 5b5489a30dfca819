#include "apps/quorvex/prod.h"

#include <cstdio>
#include <cstdlib>

#include "app/App.h"
#include "app/functionMap.h"
#include "apps/quorvex/database.h"
#include "apps/quorvex/desktop.h"
#include "apps/quorvex/middlewares/error_handler.h"
#include "apps/quorvex/middlewares/recovery.h"
#include "apps/quorvex/models/record_rules.h"
#include "apps/quorvex/routes.h"
#include "apps/quorvex/session_file.h"
#include "i18n/i18n.h"
#include "initializers/backup.h"
#include "initializers/folders.h"
#include "platform/browser/launcher.h"
#include "platform/http/content_policy.h"
#include "platform/http/middleware.h"
#include "platform/http/session_secret.h"
#include "utils/log.h"
#include "utils/log_file.h"

namespace quorvex::program {
namespace {

fs::ReadOnlyTree buildTree(const char* folder) {
  try {
    return fs::BuildFS(folder);
  } catch (const std::exception& e) {
    LogLine(e.what());
    std::exit(1);
  }
}

// Step 2: the translation tables of "pl", "en" and "ua"; an unreadable file stops start-up.
void loadTranslationTables() {
  try {
    i18n::LoadLanguages();
  } catch (const i18n::TranslationError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(2);
  }
}

// Steps 6 and 7: the template engine over the built-in views with its function table, compiled once
// here; a template that does not compile is a fault of the built-in files and ends the process.
void setUpViews(const fs::ReadOnlyTree& views) {
  auto engine = std::make_shared<templates::Engine>(views, kTemplateExtension);
  app::AddFunctions(*engine, &views, kViewsPath);
  try {
    engine->Load();
  } catch (const std::exception& e) {
    LogLine(e.what());
    std::exit(1);
  }
  app::SetViewEngine(std::move(engine));
}

}  // namespace

void AppFiber(http::Server& server, const fs::ReadOnlyTree& assets) {
  auto& r = server.Routes();
  r.Use(http::LocalOnly());
  r.Use(http::ETag());
  r.Use(http::CORS());
  r.Use(http::SecurityHeaders());
  r.Use(http::Compress());
  r.Use(http::ContentSecurityPolicy());
  r.Use("/assets", http::StaticFiles("/assets", assets));
}

void RequireSecret(http::Server& server, const std::string& secret) {
  server.Routes().Use(http::RequireSecret(secret, {"/api/healthchecker"}));
}

void InstallNotFound(http::Server& server) {
  server.Routes().Use([](http::Context& ctx) { ctx.Status(404).SendString("does not exist"); });
}

std::unique_ptr<Program> Prepare() {
  auto program = std::make_unique<Program>();

  // 1. Application folder, the state of the database file and its backup.
  const auto databaseState = initializers::SetupFolders(kProgramName, kDatabaseFile);
  const std::string database = initializers::AppPath() + "/" + kDatabaseFile;
  // What a run that was killed left behind: its session file and its browsers' profile folders.
  RemoveLeftOverSessionFile();
  browser::RemoveLeftOverProfiles();
  // The log in the application folder, rotated and bounded; without it the lines go to standard
  // error only.
  try {
    LogToFile(initializers::AppPath() + "/logs/quorvex.log");
  } catch (const std::exception& e) {
    LogLine(e.what());
  }
  // A damaged or 0-byte file is not opened (SQLite would take an empty file for a new database):
  // the pages offer to restore a backup instead, and the database is opened after the restore.
  const bool needsRestore = databaseState == initializers::DatabaseFileState::Damaged ||
                            databaseState == initializers::DatabaseFileState::Empty;

  // 2. Translations.
  loadTranslationTables();

  // 3-4. Database (schema and seed row on a new file) and the settings cache.
  if (!needsRestore) ConnectDatabase(database);

  // 5. The built-in trees.
  program->assets = buildTree(kAssetsFolder);
  program->views = buildTree(kViewsFolder);

  // 6-7. Template engine and template functions.
  setUpViews(program->views);

  // 8. Program configuration.
  program->config = MakeAppConfig();

  // The rule engine with the program's rules and type functions, complete before any request.
  models::ProgramValidator();

  // The run's secret, shown by the window's cookie and by the user's own tools.
  program->secret = http::NewSessionSecret();

  // 9-12. Server, middleware, routes, not-found handler.
  http::ServerOptions options;
  options.serverHeader = kServerHeader;
  options.appName = kProgramName;
  options.errorHandler = ErrorsHandler;
  // Connections that have not shown the secret get a budget of their own, apart from the owner's.
  options.showsSecret = [secret = program->secret](const http::Request& request) {
    return http::ShowsSecret(request, secret);
  };
  program->server = std::make_unique<http::Server>(std::move(options));
  AppFiber(*program->server, program->assets);
  RequireSecret(*program->server, program->secret);
  if (needsRestore) {
    program->server->Routes().Use(
        RecoveryGate(databaseState, database, initializers::AppPath() + "/backups"));
  } else if (initializers::BackupInBackground()) {
    // The backup of a large file is checked while the program runs: a damaged file it finds opens
    // the restore page from then on.
    LaterRecoveryGate later = RecoveryGateForLater(database, initializers::AppPath() + "/backups");
    program->server->Routes().Use(std::move(later.gate));
    initializers::OnDamageFoundLater(std::move(later.arm));
  }
  SetupRoutes(*program->server, program->config);
  InstallNotFound(*program->server);
  // The invoices left on the way to KSeF by the last run go on from where they were.
  if (!needsRestore) program->sending = std::make_unique<ksef::SendingQueue>();
  // So do the e-mail messages left queued.
  if (!needsRestore) program->mailing = std::make_unique<mail::MailQueue>();
  // Purchase invoices are downloaded when asked, from the point the last run kept.
  if (!needsRestore) program->purchases = std::make_unique<ksef::PurchaseSync>();
  return program;
}

int Run() {
  auto program = Prepare();
  // 13. The desktop window: returns once the window has been closed and the server shut down.
  Start(*program->server, program->secret);
  initializers::AwaitBackgroundBackup();
  return 0;
}

}  // namespace quorvex::program
