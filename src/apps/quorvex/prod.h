#pragma once
// Production wiring of the program: the start-up sequence from the application folder to the routes.

#include <memory>

#include "apps/quorvex/config.h"
#include "apps/quorvex/ksef/purchase_sync.h"
#include "apps/quorvex/ksef/sending_queue.h"
#include "apps/quorvex/mail/mail_queue.h"
#include "platform/http/server.h"
#include "utils/fs/fs.h"

namespace quorvex::program {

// Everything start-up builds before the server listens; complete before the first request.
struct Program {
  app::AppConfig config;
  fs::ReadOnlyTree assets;
  fs::ReadOnlyTree views;
  std::unique_ptr<http::Server> server;
  // This run's secret: every request but the health check and the built-in files must show it.
  std::string secret;
  // Sends the queued invoices to KSeF in the background; stopped with the program.
  std::unique_ptr<ksef::SendingQueue> sending;
  // Sends the queued e-mail messages in the background; stopped with the program.
  std::unique_ptr<mail::MailQueue> mailing;
  // Downloads purchase invoices from KSeF in the background when asked; stopped with the program.
  std::unique_ptr<ksef::PurchaseSync> purchases;
};

// Start-up steps up to the not-found handler: application folder and backup, translations, database,
// settings, built-in trees, templates, configuration, the run's secret, server, middleware, routes.
// Nothing listens yet.
std::unique_ptr<Program> Prepare();

// Installs the middleware chain: local-only guard, entity tags, CORS, security headers, compression,
// the pages' Content-Security-Policy, and the static files under /assets.
void AppFiber(http::Server& server, const fs::ReadOnlyTree& assets);

// Installs the secret's guard: from here on, a request without the run's secret is answered 401; the
// health check stays open (the built-in files, installed before, are open too).
void RequireSecret(http::Server& server, const std::string& secret);

// Installs the final handler: 404 "does not exist" for whatever nothing else answered.
void InstallNotFound(http::Server& server);

// Runs the start-up sequence and the desktop window; returns the process exit status.
int Run();

}  // namespace quorvex::program
