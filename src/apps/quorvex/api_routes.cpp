/*
 * Mounts the route groups below "api/v1", so "/by" in the customer group answers at
 * /api/v1/customer/by.
 */
#include "apps/quorvex/api_routes.h"

namespace quorvex::program {

void SetupAPIRoutes(http::Router& router) {
  http::Group api = router.MakeGroup("api/v1");
  CustomerRoutes(api.Sub("customer"));
  ProductRoutes(api.Sub("product"));
  InvoiceRoutes(api.Sub("invoice"));
  InvoiceItemRoutes(api.Sub("invoice-item"));
  SettingsRoutes(api.Sub("settings"));
  PurchaseRoutes(api.Sub("purchase"));
}

}  // namespace quorvex::program
