#pragma once
// E-mailing an invoice: GET and POST /api/v1/invoice/:id/email, and the invoice's JSON with its
// messages.

#include "platform/http/context.h"

namespace quorvex::program {

// The message the form starts from: 200 {"data": {"to", "cc", "subject", "text", "attach",
// "available", "ksef_first", "account"}}: "available" the attachments the invoice has, "ksef_first"
// true when it must first have a KSeF number, "account" false when no mail account is set. 404 "record
// not found".
void InvoiceEmailDraft(http::Context& ctx);

// Queues the message {"to", "cc", "subject", "text", "attach": ["pdf", "xml", "upo"]} (a field left out
// takes the draft's value): 202 {"status": "queued", "data": {"emails": the invoice's messages}}. 400
// with the validation envelope for a refused field (or an XML KSeF would refuse: its problems); 409
// {"message", "ksef_first": true} when the invoice must first have a KSeF number, 409 {"message"}
// without a mail account; 503 {"message"} when the PDF cannot be printed now; 404 "record not found".
void InvoiceEmail(http::Context& ctx);

// Wraps GET /api/v1/invoice/:id: an answer with one invoice gains "emails", the log of its messages
// ({"at", "to", "subject", "state", "error"}, oldest first).
http::Handler WithEmails(http::Handler get);

}  // namespace quorvex::program
