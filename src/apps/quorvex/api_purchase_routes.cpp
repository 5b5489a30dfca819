/*
 * Binds the received-invoice paths to their handlers. "/lookup" and "/sync" come before the "/:id"
 * route of their method, which would match them too.
 */
#include "apps/quorvex/api_routes.h"
#include "apps/quorvex/controllers/ReceivedInvoices.h"
#include "apps/quorvex/controllers/ReceivedSync.h"

namespace quorvex::program {

void PurchaseRoutes(http::Group group) {
  group.Post("/lookup", ReceivedLookup);
  group.Post("/sync", ReceivedSyncStart);
  group.Get("/sync", ReceivedSyncState);
  group.Get("/", ReceivedList);
  group.Get("/:id/xml", ReceivedXml);
  group.Get("/:id", ReceivedGet);
  group.Post("/:id", ReceivedUpdate);
}

}  // namespace quorvex::program
