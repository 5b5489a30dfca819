#pragma once
// Sending invoices to KSeF: POST /api/v1/invoice/:id/ksef/send and …/ksef/offline, GET …/ksef/upo.

#include "platform/http/context.h"

namespace quorvex::program {

// Queues the invoice for KSeF (ksef/sending.h): 202 {"ksef_state": "queued", "data": invoice}.
// 404 "record not found"; 409 {"message"} when it is already queued, being sent, sent or offline; 400
// {"message", "errors"} when KSeF would refuse its document (as GET …/ksef answers).
void InvoiceKsefSend(http::Context& ctx);

// The same for an invoice issued offline, body {"mode": "offline24" (the default) | "offline" (KSeF is
// unavailable) | "emergency" (a KSeF emergency)}: 202 {"ksef_state": "offline", "data": invoice} with
// its "ksef_offline_mode" and "ksef_deadline"; sent when KSeF can be reached, with offlineMode true. An
// invoice queued or offline and not yet handed to KSeF takes the mode given. 400 with the validation
// envelope on "Invoice.KsefOfflineMode" (rule "oneof") for another mode.

void InvoiceKsefOffline(http::Context& ctx);

// The UPO KSeF gave the invoice, as its XML bytes; 404 until there is one.
void InvoiceKsefUpo(http::Context& ctx);

}  // namespace quorvex::program
