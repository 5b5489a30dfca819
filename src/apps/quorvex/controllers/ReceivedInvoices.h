#pragma once
// The endpoints of received (purchase) invoices under /api/v1/purchase.

#include "platform/http/context.h"

namespace quorvex::program {

// GET /api/v1/purchase[?year=YYYY]: {"data": [invoices, newest first, without rates], "owed": the sum
// owed in PLN, "owed_by_currency": {"EUR": "..."}}; 400 with the validation report for a bad year.
void ReceivedList(http::Context& ctx);

// GET /api/v1/purchase/:id: {"data": the invoice with its rates}; 404 "record not found".
void ReceivedGet(http::Context& ctx);

// GET /api/v1/purchase/:id/xml: the kept bytes as they came (application/xml).
void ReceivedXml(http::Context& ctx);

// POST /api/v1/purchase/lookup {"ksef_number"}: the invoice fetched from KSeF and kept (or the one kept
// before): 200 {"data", "existing"}. 400 with the validation report for a number that is not one;
// 400 {"message"} when the program cannot ask KSeF yet (no NIP, no token) or for the business's own sale;
// 404 {"message"} when KSeF has no such invoice for the business; 429 with Retry-After when KSeF asks
// to wait; 502 {"message"} when KSeF fails or its bytes do not match its hash.
void ReceivedLookup(http::Context& ctx);

// POST /api/v1/purchase/:id {"paid_amount": "12.50", "paid_date": "YYYY-MM-DD" or null,
// "booked": true, "note": "..."}: writes the fields given; 200 {"data"}; 400 with the validation
// report for an amount that is not a sum of money, a bad date, a non-boolean "booked", a note that is
// not text or is longer than 2000 characters; 404 "record not found".
void ReceivedUpdate(http::Context& ctx);

}  // namespace quorvex::program
