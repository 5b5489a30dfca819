#pragma once
// GET /api/v1/invoice: the invoices ordered by "sort", filtered by "year" and by the payment state
// "status" (paid, unpaid — partly paid included — or overdue) and by the kind "kind" (VAT, KOR, PRO), with
// the list of every year that has invoices and the sum the listed invoices still owe.

#include "platform/http/context.h"

namespace quorvex::program {

// 200 {"years": [...], "data": [...], "owed": "123.45", "owed_by_currency": {"PLN": "123.45", "EUR":
// "10"}} ("owed": the złoty still owed; "owed_by_currency": what is owed in each currency, never added
// up); 400 {"status": ...} for a refused sort, year or status, or a failed read. The years come from all
// stored invoices, removed ones included, whatever the filter; a failure to read them leaves the list empty.
// An invoice that cannot be read (or one of its lines) is left out (and from "owed") and named under
// "unreadable".
void InvoiceList(http::Context& ctx);

}  // namespace quorvex::program
