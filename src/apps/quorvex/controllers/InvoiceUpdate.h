#pragma once
// POST /api/v1/invoice/:id: the update of an invoice that replaces its lines.

#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "platform/http/context.h"

namespace quorvex::app {

// Binds the invoice with its lines, gives it the path's id and validates it; then, in one write
// transaction taken before the check, writes the invoice's non-zero fields and the computed totals,
// writes every line of the request in full (new lines get ids), and soft-deletes the stored lines the
// request left out. Answers 200 {"data": the invoice as sent, with ids and totals}, 400 with the
// validation report, 404 "No record affected."; other failures go to the error handler.
void InvoiceUpdate(http::Context& ctx);

// True when a line of the list has the same ID as the given line.
bool containsInvoiceItem(const std::vector<models::InvoiceItem>& items, const models::InvoiceItem& item);

}  // namespace quorvex::app
