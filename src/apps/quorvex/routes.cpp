#include "apps/quorvex/routes.h"

#include <nlohmann/json.hpp>

#include "apps/quorvex/api_routes.h"
#include "apps/quorvex/controllers/ExchangeRate.h"
#include "apps/quorvex/controllers/InvoiceEmail.h"
#include "apps/quorvex/controllers/InvoiceKsef.h"
#include "apps/quorvex/controllers/InvoiceKsefSend.h"
#include "apps/quorvex/controllers/InvoicePayment.h"
#include "apps/quorvex/controllers/InvoicePrint.h"
#include "apps/quorvex/controllers/InvoicesEmail.h"
#include "apps/quorvex/controllers/KsefCertificates.h"
#include "apps/quorvex/controllers/MailSettings.h"
#include "apps/quorvex/controllers/NipLookup.h"
#include "apps/quorvex/logo.h"
#include "apps/quorvex/models/record_rules.h"
#include "controllers/Frontend.h"
#include "controllers/Upload.h"

namespace quorvex::program {

void SetupRoutes(http::Server& server, const app::AppConfig& config) {
  models::ProgramValidator();  // the generic handlers check records with the program's rules
  auto& r = server.Routes();
  const std::string logoPath = LogoPath();

  r.Get(std::string("/") + kLogoFile, controllers::SendFileRouter({logoPath}));
  // Removal changes state, so it is never a GET: a page of another site could make the browser send one.
  r.Delete("/logo", controllers::DeleteFileRouter({logoPath}));
  // The print view of an invoice, which its PDF is printed from.
  r.Get("/invoice/:id/print", InvoicePrintPage(config));
  // Pages; a first segment that is not a page is passed on to the routes below.
  r.Get("/:page?/:id?",
        controllers::IndexGenericRouter(
            {{"customer", "invoice", "product", "settings", "correction", "purchase"}, config}));
  r.Post("/uploadLogo", controllers::IndexUploadRouter({"uploadField", logoPath, ResizeLogo}));

  // The KSeF document of an invoice, ahead of the invoice routes so that "ksef" is never taken as an id.
  r.Get("/api/v1/invoice/:id/ksef", InvoiceKsef);
  r.Post("/api/v1/invoice/:id/ksef/send", InvoiceKsefSend);
  r.Post("/api/v1/invoice/:id/ksef/offline", InvoiceKsefOffline);
  r.Get("/api/v1/invoice/:id/ksef/upo", InvoiceKsefUpo);
  r.Get("/api/v1/invoice/:id/pdf", InvoicePdfDownload);
  r.Add("PUT", "/api/v1/invoice/:id/payment", InvoicePayment);
  r.Get("/api/v1/lookup/nip/:nip", NipLookup);
  r.Get("/api/v1/exchange-rate", ExchangeRateGet);
  r.Get("/api/v1/invoice/:id/email", InvoiceEmailDraft);
  r.Post("/api/v1/invoice/:id/email", InvoiceEmail);
  r.Post("/api/v1/invoice/:id/reminder", InvoiceReminder);
  r.Post("/api/v1/invoices/email", InvoicesEmail);
  r.Get("/api/v1/mail/states", MailStates);
  r.Post("/api/v1/mail/test", MailTest);
  r.Get("/api/v1/mail/templates", MailTemplates);
  // Ahead of the settings' own routes, whose POST takes any second segment as an id.
  r.Post("/api/v1/settings/ksef-certificate", KsefCertificateImport);
  r.Get("/api/v1/settings/ksef-certificates", KsefCertificateList);
  r.Delete("/api/v1/settings/ksef-certificate/:fingerprint", KsefCertificateRemove);

  SetupAPIRoutes(r);
  r.Get("/api/healthchecker", [](http::Context& ctx) {
    ctx.Status(200).SendJSON(nlohmann::json{{"status", "success"}, {"message", "Welcome"}}.dump());
  });
}

}  // namespace quorvex::program
