#pragma once
// GET /api/v1/invoice: the invoices ordered by "sort" and filtered by "year", with the list of every
// year that has invoices.

#include "platform/http/context.h"

namespace quorvex::app {

// 200 {"years": [...], "data": [...]}; 400 {"status": ...} for a refused sort or year, or a failed read.
// The years come from all stored invoices, removed ones included, whatever the filter; a failure to
// read them leaves the list empty. An invoice that cannot be read (or one of its lines) is left out
// and named under "unreadable".
void InvoiceList(http::Context& ctx);

}  // namespace quorvex::app
