#pragma once
// Sending invoices to KSeF: POST /api/v1/invoice/:id/ksef/send and …/ksef/offline, GET …/ksef/upo.

#include "platform/http/context.h"

namespace quorvex::program {

// Queues the invoice for KSeF (ksef/sending.h): 202 {"ksef_state": "queued", "data": invoice}.
// 404 "record not found"; 409 {"message"} when it is already queued, being sent, sent or offline; 400
// {"message", "errors"} when KSeF would refuse its document (as GET …/ksef answers).
void InvoiceKsefSend(http::Context& ctx);

// The same for an invoice issued offline (offline24): 202 {"ksef_state": "offline", "data": invoice};
// sent when KSeF can be reached, with offlineMode true.
void InvoiceKsefOffline(http::Context& ctx);

// The UPO KSeF gave the invoice, as its XML bytes; 404 until there is one.
void InvoiceKsefUpo(http::Context& ctx);

}  // namespace quorvex::program
