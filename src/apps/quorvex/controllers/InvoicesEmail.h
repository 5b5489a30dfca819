#pragma once
// E-mailing a selection of invoices from the list, each to its own buyer, and following the messages
// it queued: POST /api/v1/invoices/email and GET /api/v1/mail/states.

#include "platform/http/context.h"

namespace quorvex::program {

// The most invoices one request may select.
inline constexpr std::size_t kMostSelectedInvoices = 100;

// {"ids": [invoice ids], "kind": "invoice" (the default) | "reminder"}: queues for each invoice the
// message it would get alone (mail::QueueSelected). 200 {"data": {"queued": [{"id", "number", "to",
// "mail_id"}], "refused": [{"id", "number", "reason", "message"}]}}: "reason" a code of
// mail::MailRefusalCode, "message" the sentence the page shows (with the program's reason after a
// colon where there is one). 400 with the validation envelope (field "Email.Ids", or "Email.Kind")
// for ids that are not a list of 1 to kMostSelectedInvoices positive whole numbers.
void InvoicesEmail(http::Context& ctx);

// ?ids=1,2,3 (message ids, as "mail_id" answered them): 200 {"data": [{"id", "invoice_id", "kind",
// "to", "state", "error"}]} in that order, "state" "queued" | "sent" | "failed" and "error" the mail
// server's answer; 400 with the validation envelope (field "Mail.Ids") for a list that is not one.
void MailStates(http::Context& ctx);

}  // namespace quorvex::program
