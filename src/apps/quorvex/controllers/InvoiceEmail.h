#pragma once
// E-mailing an invoice: GET and POST /api/v1/invoice/:id/email, and the invoice's JSON with its
// messages.

#include <string>

#include "apps/quorvex/models/invoice.h"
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

// Queues a payment reminder for an overdue invoice: the reminder template filled for it, to the
// address the invoice was e-mailed to (else the buyer's), with the PDF; the request may change "to",
// "cc", "subject", "text" and "attach" as for InvoiceEmail. Answers as InvoiceEmail does, and 409
// {"message", "not_overdue": true} for an invoice that is not overdue.
void InvoiceReminder(http::Context& ctx);

// The invoice's PDF printed in the document language of the settings, from the server on `port`.
// Throws PdfUnavailable.
std::string InvoicePdfInDocumentLanguage(const models::Invoice& invoice, unsigned short port);

// Wraps GET /api/v1/invoice/:id: an answer with one invoice gains "emails", the log of its messages
// ({"id", "at", "to", "subject", "state", "error", "kind"}, oldest first).
http::Handler WithEmails(http::Handler get);

}  // namespace quorvex::program
