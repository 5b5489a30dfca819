#pragma once
// OutgoingMail: one e-mail message about an invoice, kept in the database from the moment it is queued,
// so that a restart loses nothing. Its state:
//   "queued"   waits for its moment (NextTryMs) to be sent;
//   "sending"  recorded just before it is handed to the server: a restart finds it here only when the
//              run ended during the hand-over, and sends it again (with the same Message-ID);
//   "sent"     the server took it; "failed" the server refused it for good, or every try failed (Error
//              holds the server's answer).
// The message itself (Mime) is made when it is queued and dropped once it is sent or has failed; the
// log of the invoice's messages stays.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/record.h"

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

struct OutgoingMail {
  uint64_t ID = 0;
  uint64_t InvoiceID = 0;
  std::string Recipients;  // To, then Cc: the addresses, separated by ", "
  std::string To;          // as the header shows them
  std::string Cc;
  std::string Subject;
  std::string Sender;     // the envelope's sender
  std::string MessageId;  // without angle brackets
  std::string Mime;       // the whole message
  std::string State;
  int64_t Attempts = 0;   // failed tries in a row, for the pause before the next
  int64_t NextTryMs = 0;  // not before this moment (milliseconds since 1970)
  std::string Error;
  std::optional<storage::Timestamp> SentAt;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
  std::string Kind;  // "invoice" (the invoice itself) or "reminder" (a payment reminder)
};

using storage::N;

// clang-format off
inline constexpr auto kOutgoingMailRecord = storage::Describe<OutgoingMail>("OutgoingMail", "outgoing_mails",
    storage::ForeignKey{"fk_outgoing_mails_invoice", "invoice_id", "invoices", "id"},
    //         field         member                      JSON key (S) rules column        declaration
    storage::F("ID",         &OutgoingMail::ID,          "", N, "", "id",          "integer"),
    storage::F("InvoiceID",  &OutgoingMail::InvoiceID,   "", N, "", "invoice_id",  "integer"),
    storage::F("Recipients", &OutgoingMail::Recipients,  "", N, "", "recipients",  "text"),
    storage::F("To",         &OutgoingMail::To,          "", N, "", "to_header",   "text"),
    storage::F("Cc",         &OutgoingMail::Cc,          "", N, "", "cc_header",   "text"),
    storage::F("Subject",    &OutgoingMail::Subject,     "", N, "", "subject",     "text"),
    storage::F("Sender",     &OutgoingMail::Sender,      "", N, "", "sender",      "text"),
    storage::F("MessageId",  &OutgoingMail::MessageId,   "", N, "", "message_id",  "text"),
    storage::F("Mime",       &OutgoingMail::Mime,        "", N, "", "mime",        "text"),
    storage::F("State",      &OutgoingMail::State,       "", N, "", "state",       "text"),
    storage::F("Attempts",   &OutgoingMail::Attempts,    "", N, "", "attempts",    "integer", "0"),
    storage::F("NextTryMs",  &OutgoingMail::NextTryMs,   "", N, "", "next_try_ms", "integer", "0"),
    storage::F("Error",      &OutgoingMail::Error,       "", N, "", "error",       "text"),
    storage::F("SentAt",     &OutgoingMail::SentAt,      "", N, "", "sent_at",     "datetime"),
    storage::F("CreatedAt",  &OutgoingMail::CreatedAt,   "", N, "", "created_at",  "datetime"),
    storage::F("UpdatedAt",  &OutgoingMail::UpdatedAt,   "", N, "", "updated_at",  "datetime"),
    storage::F("DeletedAt",  &OutgoingMail::DeletedAt,   "", N, "", "deleted_at",  "datetime"),
    storage::F("Kind",       &OutgoingMail::Kind,        "", N, "", "kind",        "text", "\"invoice\""));
// clang-format on

constexpr const auto& RecordOf(const OutgoingMail*) { return kOutgoingMailRecord; }

// Records the message as queued (inside the caller's transaction); its id is set.
void QueueMail(storage::Connection& tx, OutgoingMail& mail);

// The messages still to be sent ("queued" and "sending"), oldest first.
std::vector<OutgoingMail> OpenMails(storage::Connection& connection);

// Writes the message's state, attempts, next try, error and sent time; drops its text once it is sent
// or has failed.
void SaveMailState(storage::Connection& tx, const OutgoingMail& mail);

// The invoice's messages, oldest first, as its JSON lists them: {"id", "at", "to", "subject", "state",
// "error", "kind"}; "at" is when it was sent, or queued while it is not; "kind" "invoice" or "reminder".
nlohmann::json MailLog(storage::Connection& connection, uint64_t invoiceId);

}  // namespace quorvex::models
