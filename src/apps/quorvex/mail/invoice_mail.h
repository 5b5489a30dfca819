#pragma once
// Sending an invoice to its buyer by e-mail: the message the form starts from, the checks of what the
// user changed, the order KSeF imposes, and the message made with its attachments (the PDF, the KSeF
// document, the UPO) and put on the queue (mail/mail_queue.h).

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/quorvex/mail/account.h"
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/outgoing_mail.h"
#include "platform/validation/report.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::mail {

// The invoice must go through KSeF first: its buyer has a tax number, and it has neither a KSeF
// number nor been issued offline.
class KsefNumberFirst : public std::runtime_error {
 public:
  KsefNumberFirst() : std::runtime_error("ksef number first") {}
};

// The settings name no mail server or no sender's address.
class NoMailAccount : public std::runtime_error {
 public:
  NoMailAccount() : std::runtime_error("no mail account") {}
};

// True when the invoice may be e-mailed only once it has a KSeF number (or as an offline invoice): an
// invoice whose buyer is identified by a tax number. A consumer's invoice (no number) may go at once.
bool MustHaveKsefNumberFirst(const models::Invoice& invoice);

// What an invoice's message holds: addresses as typed ("a@x.pl, b@y.pl"), subject, text, attachments.
struct InvoiceMail {
  std::string to;
  std::string cc;
  std::string subject;
  std::string text;
  std::vector<std::string> attach;  // "pdf", "xml", "upo"
};

// The message the form starts from: the buyer's e-mail, the template of the document language filled
// for the invoice, and every attachment the invoice has (the UPO once KSeF gave one).
InvoiceMail DraftFor(storage::Database& db, const models::Invoice& invoice);

// The attachments the invoice can have now: "pdf" and "xml" always, "upo" once there is one.
std::vector<std::string> AvailableAttachments(storage::Database& db, const models::Invoice& invoice);

// Reads the request's fields over the draft (a field left out keeps the draft's value) and checks
// them: "to" and "cc" lists of addresses (at most 20 in all, "to" required), a subject of one line
// (at most 250 characters, required), a text (at most 20000 characters), attachments among the
// available ones without repeats. The failures, in that order, with the fields "Email.To", "Email.Cc",
// "Email.Subject", "Email.Text", "Email.Attach".
std::vector<validation::ErrorResponse> ReadMailRequest(const nlohmann::json& body, InvoiceMail& mail,
                                                       const std::vector<std::string>& available);

// The addresses of a typed list: split at "," and ";", blanks around them removed, empty ones skipped.
std::vector<std::string> AddressList(std::string_view text);

// Makes the message and queues it: throws NoMailAccount, KsefNumberFirst; what makePdf throws (the PDF
// cannot be printed now) and ksef::KsefRefused (the KSeF document cannot be made) leave nothing queued.
// Answers the queued message.
models::OutgoingMail QueueInvoiceMail(storage::Database& db, const models::Invoice& invoice,
                                      const InvoiceMail& mail, const std::function<std::string()>& makePdf);

// A short message that checks the account, sent now (not queued) to `to` (the sender's own address
// when empty). Throws NoMailAccount and SmtpError (with the server's answer).
void SendTestMessage(const std::string& to, const std::string& language);

}  // namespace quorvex::mail
