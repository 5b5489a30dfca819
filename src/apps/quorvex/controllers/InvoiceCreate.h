#pragma once
// POST /api/v1/invoice: a new invoice, numbered by the profile's pattern when it comes without a
// number; and GET /api/v1/invoice/next-number: the number a new invoice would get.

#include "platform/http/context.h"

namespace quorvex::program {

// The body's "kind" names the kind of document: "VAT" (the default) or "PRO", a proforma, numbered in
// its own series. Answers 200 {"data": the invoice as stored} or 400 with the validation report (an
// unknown kind: "Invoice.Kind" oneof).
void InvoiceCreate(http::Context& ctx);

// ?date=YYYY-MM-DD (today when absent), ?kind=VAT|PRO (VAT when absent): 200 {"invoice_number": "..."};
// 400 with the validation report for a date that is not one or an unknown kind.
void InvoiceNextNumber(http::Context& ctx);

}  // namespace quorvex::program
