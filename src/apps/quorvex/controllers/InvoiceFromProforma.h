#pragma once
// POST /api/v1/invoice/:id/from-proforma: the invoice made from a proforma (models/proforma.h).

#include "platform/http/context.h"

namespace quorvex::program {

// Reads {"kind": "VAT"} (VAT when absent) and makes the invoice from the proforma, once. Answers 200
// {"data": the new invoice}, 400 with the validation report (a kind it cannot make: "FromProforma.Kind"
// oneof; the new invoice's own rules), 400 {"message"} when the record is not a proforma, 409
// {"message"} when the proforma was already turned into an invoice, 404 when there is no such record.
void InvoiceFromProforma(http::Context& ctx);

}  // namespace quorvex::program
