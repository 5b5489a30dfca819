#pragma once
// GET /api/v1/invoice/last: the newest invoice, from which a new invoice copies the seller's details.

#include "platform/http/context.h"

namespace quorvex::program {

// The live invoice created last (the lowest id among equal times), with its lines: 200 {"data": ...};
// 404 "record not found" when there is none; 400 {"status": ...} when the read fails.
void InvoiceLast(http::Context& ctx);

}  // namespace quorvex::program
