#pragma once
// The JSON API under /api/v1, in the order its routes are tried: customer, product, invoice,
// invoice-item and settings groups. Each group's routes are built in a file of their own.

#include "platform/http/context.h"
#include "platform/http/router.h"

namespace quorvex::program {

// Installs every API route of the route table, rows "customer/by" to "settings/:id?", in order.
void SetupAPIRoutes(http::Router& router);

void CustomerRoutes(http::Group group);
void ProductRoutes(http::Group group);
void InvoiceRoutes(http::Group group);
// Whole invoices again, through the generic operations (an update there keeps the stored lines).
void InvoiceItemRoutes(http::Group group);
void SettingsRoutes(http::Group group);
// Received (purchase) invoices.
void PurchaseRoutes(http::Group group);

// The settings write's update hook: reloads the settings cache from the row with id 1.
void SettingsReloadHook(http::Context& ctx);

}  // namespace quorvex::program
