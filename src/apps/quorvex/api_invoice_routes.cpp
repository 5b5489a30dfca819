/*
 * Binds the invoice paths, and those of the invoice-item group, to their handlers. Routes are
 * tried in order, so fixed words such as "/last" stand before "/:id?", which would take them as an
 * id.
 */
#include "apps/quorvex/api_routes.h"
#include "apps/quorvex/controllers/InvoiceCorrection.h"
#include "apps/quorvex/controllers/InvoiceCreate.h"
#include "apps/quorvex/controllers/InvoiceEmail.h"
#include "apps/quorvex/controllers/InvoiceFromProforma.h"
#include "apps/quorvex/controllers/InvoiceKsef.h"
#include "apps/quorvex/controllers/InvoiceLast.h"
#include "apps/quorvex/controllers/InvoiceList.h"
#include "apps/quorvex/controllers/InvoicePayment.h"
#include "apps/quorvex/controllers/InvoiceUpdate.h"
#include "apps/quorvex/models/invoice.h"
#include "controllers/generic.h"

namespace quorvex::program {

void InvoiceRoutes(http::Group group) {
  using models::Invoice;
  group.Get("/last", InvoiceLast);
  group.Get("/next-number", InvoiceNextNumber);
  group.Get("/number-use", InvoiceNumberUse);
  group.Get("/", InvoiceList);
  // The optional id also matches the bare group path, but InvoiceList above answers that first, so
  // this route serves requests that carry an id.
  group.Get("/:id?", WithEmails(controllers::GenericGet<Invoice>));
  group.Post("/", InvoiceCreate);
  group.Post("/:id", InvoiceUpdate);
  group.Post("/:id/issue", InvoiceIssue);
  group.Post("/:id/correction", InvoiceCorrection);
  group.Post("/:id/from-proforma", InvoiceFromProforma);
  group.Delete("/:id", controllers::GenericDelete<Invoice>);
}

// There is no separate list route here, so "/:id?" answers with and without an id.
void InvoiceItemRoutes(http::Group group) {
  using models::Invoice;
  group.Get("/:id?", controllers::GenericGet<Invoice>);
  group.Post("/", controllers::GenericPost<Invoice>);
  group.Post("/:id", controllers::GenericPost<Invoice>);
  group.Delete("/:id", controllers::GenericDelete<Invoice>);
}

}  // namespace quorvex::program
