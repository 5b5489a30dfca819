#pragma once
// POST /api/v1/invoice/:id/correction: a correction invoice of an issued invoice (models/correction.h).

#include "platform/http/context.h"

namespace quorvex::program {

// Reads {"reason", "correction_type", "invoice_date", "items", buyer's fields} and stores the
// correction, issued, keeping its KSeF document when it can be made. Answers 200 {"data": the
// correction}, 400 with the validation report (a field of the wrong type, or what CreateCorrection
// refuses), 404 when there is no such invoice.
void InvoiceCorrection(http::Context& ctx);

}  // namespace quorvex::program
