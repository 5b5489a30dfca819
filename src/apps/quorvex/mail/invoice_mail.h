#pragma once
// Sending an invoice to its buyer by e-mail: the message the form starts from, the checks of what the
// user changed, the order KSeF imposes, and the message made with its attachments (the PDF, the KSeF
// document, the UPO) and put on the queue (mail/mail_queue.h).

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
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

// A reminder was asked for an invoice that is not overdue (models::PaymentStateOf).
class NotOverdue : public std::runtime_error {
 public:
  NotOverdue() : std::runtime_error("not overdue") {}
};

// What a message about an invoice is: the invoice itself, or a payment reminder for it.
enum class MailKind { Invoice, Reminder };
// "invoice", "reminder".
std::string_view MailKindName(MailKind kind);
std::optional<MailKind> ParseMailKind(std::string_view text);

// Why a message about an invoice is not queued.
enum class MailRefusal {
  NotFound,
  NoAccount,
  KsefFirst,
  NotOverdue,
  NoAddress,
  BadAddress,
  NoPdf,
  NoDocument
};
// "not_found", "no_account", "ksef_first", "not_overdue", "no_address", "bad_address", "no_pdf",
// "no_document".
std::string_view MailRefusalCode(MailRefusal refusal);
// The sentence the pages show, a key of the translations.
const char* MailRefusalMessage(MailRefusal refusal);

// The checks every way of sending makes before a message is made, in this order: a mail account is
// set; the invoice does not wait for its KSeF number (MustHaveKsefNumberFirst: a reminder carries the
// invoice too); a reminder's invoice is overdue on `today`. Nothing when it may go.
std::optional<MailRefusal> CheckCanSend(const models::Invoice& invoice, MailKind kind,
                                        const models::CustomDate& today);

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
  MailKind kind = MailKind::Invoice;
};

// The message the form starts from: the buyer's e-mail, the template of the document language filled
// for the invoice, and every attachment the invoice has (the UPO once KSeF gave one).
InvoiceMail DraftFor(storage::Database& db, const models::Invoice& invoice);

// The payment reminder the program sends: to the address the invoice was e-mailed to (else the
// buyer's e-mail), the reminder template of the document language filled for the invoice on `today`,
// with the PDF.
InvoiceMail ReminderDraftFor(storage::Database& db, const models::Invoice& invoice,
                             const models::CustomDate& today);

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

// Makes the message and queues it: throws NoMailAccount, KsefNumberFirst, NotOverdue (a reminder for
// an invoice that is not overdue today); what makePdf throws (the PDF
// cannot be printed now) and ksef::KsefRefused (the KSeF document cannot be made) leave nothing queued.
// Answers the queued message.
models::OutgoingMail QueueInvoiceMail(storage::Database& db, const models::Invoice& invoice,
                                      const InvoiceMail& mail, const std::function<std::string()>& makePdf);

// What became of one invoice of a selection: queued (mailId, to) or refused (refusal, and detail: the
// reason in the program's words when there is one, e.g. why the PDF cannot be made).
struct SelectedOutcome {
  uint64_t id = 0;
  std::string number;
  std::string to;
  uint64_t mailId = 0;
  std::optional<MailRefusal> refusal;
  std::string detail;
};

// Queues a message of the kind for each invoice of ids (in that order, each at most once), each to its
// own buyer with the draft the single invoice would get (DraftFor, ReminderDraftFor) and the same
// checks (CheckCanSend, then the draft's address); an invoice that cannot go is refused and the others
// are queued. makePdf prints an invoice's PDF (it throws program::PdfUnavailable when it cannot).
std::vector<SelectedOutcome> QueueSelected(storage::Database& db, const std::vector<uint64_t>& ids,
                                           MailKind kind,
                                           const std::function<std::string(const models::Invoice&)>& makePdf);

// A short message that checks the account, sent now (not queued) to `to` (the sender's own address
// when empty). Throws NoMailAccount and SmtpError (with the server's answer).
void SendTestMessage(const std::string& to, const std::string& language);

}  // namespace quorvex::mail
