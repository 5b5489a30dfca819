#pragma once
// The payment and issue endpoints of one invoice.

#include "platform/http/context.h"

namespace quorvex::program {

// PUT /api/v1/invoice/:id/payment {"paid_amount": "123.45", "paid_date": "YYYY-MM-DD"} adds a payment
// (the date defaults to today): 200 {"data": the invoice}, 400 with the validation report for an
// amount that is not a positive sum of money with at most two decimals, a bad date, or payments
// that would exceed the total; 404 "record not found".
void InvoicePayment(http::Context& ctx);

// POST /api/v1/invoice/:id/issue marks the invoice issued: 200 {"data": the invoice}; 404 "record
// not found".
void InvoiceIssue(http::Context& ctx);

}  // namespace quorvex::program
