#pragma once
// POST /api/v1/invoice/:id: the update of an invoice that replaces its lines.

#include "platform/http/context.h"

namespace quorvex::program {

// Binds the invoice with its lines, gives it the path's id and stores it (models::UpdateInvoice).
// Answers 200 {"data": the invoice as sent, with ids and totals}, 400 with the validation report, 404
// "No record affected."; other failures go to the error handler.
void InvoiceUpdate(http::Context& ctx);

}  // namespace quorvex::program
