#pragma once
// KsefSubmission: one invoice on its way to KSeF, kept in the database so that a restart loses nothing
// and sends nothing twice. Its stage (models/ksef_state.h) says what the sending queue does next; a
// submission found uploading after a failure or a restart has an unknown outcome: the session's invoice
// list decides. A rejected one has its reason in Error.
// The invoice shows the outcome in its own fields (KsefState, KsefNumber, KsefSentAt, KsefError).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/quorvex/models/customDate.h"
#include "apps/quorvex/models/ksef_state.h"
#include "platform/storage/record.h"

namespace quorvex::storage {
class Connection;
}

namespace quorvex::models {

struct KsefSubmission {
  uint64_t ID = 0;
  uint64_t InvoiceID = 0;
  SubmissionStage Stage = SubmissionStage::Queued;
  bool Offline = false;   // issued offline (offline24): sent with offlineMode true
  int64_t Attempts = 0;   // failed tries in a row, for the back-off
  int64_t NextTryMs = 0;  // not before this moment (milliseconds since 1970)
  std::string SellerNip;  // the KSeF context
  std::string SessionRef;
  std::string ElementRef;   // the invoice's reference in the session
  std::string InvoiceHash;  // Base64 SHA-256 of the document sent
  std::string VerifyUrl;    // KOD I
  std::string KsefNumber;
  std::string Upo;  // KSeF's XML, byte for byte
  std::string Error;
  storage::Timestamp CreatedAt;
  storage::Timestamp UpdatedAt;
  std::optional<storage::Timestamp> DeletedAt;
  // Since when (milliseconds since 1970) KSeF could not be reached on this invoice's way, 0 while it
  // answers: after a few minutes the invoice page offers to issue the invoice offline.
  int64_t UnreachableSinceMs = 0;
  // KOD II of an invoice issued offline, signed with the user's Offline certificate; "" without one.
  std::string VerifyUrlCert;
};

using storage::N;

// clang-format off
inline constexpr auto kKsefSubmissionRecord = storage::Describe<KsefSubmission>("KsefSubmission", "ksef_submissions",
    storage::ForeignKey{"fk_ksef_submissions_invoice", "invoice_id", "invoices", "id"},
    //         field          member                        JSON key (S) rules column          declaration
    storage::F("ID",          &KsefSubmission::ID,          "", N, "", "id",           "integer"),
    storage::F("InvoiceID",   &KsefSubmission::InvoiceID,   "", N, "", "invoice_id",   "integer"),
    storage::F("Stage",       &KsefSubmission::Stage,       "", N, "", "stage",        "text"),
    storage::F("Offline",     &KsefSubmission::Offline,     "", N, "", "offline",      "numeric", "false"),
    storage::F("Attempts",    &KsefSubmission::Attempts,    "", N, "", "attempts",     "integer", "0"),
    storage::F("NextTryMs",   &KsefSubmission::NextTryMs,   "", N, "", "next_try_ms",  "integer", "0"),
    storage::F("SellerNip",   &KsefSubmission::SellerNip,   "", N, "", "seller_nip",   "text"),
    storage::F("SessionRef",  &KsefSubmission::SessionRef,  "", N, "", "session_ref",  "text"),
    storage::F("ElementRef",  &KsefSubmission::ElementRef,  "", N, "", "element_ref",  "text"),
    storage::F("InvoiceHash", &KsefSubmission::InvoiceHash, "", N, "", "invoice_hash", "text"),
    storage::F("VerifyUrl",   &KsefSubmission::VerifyUrl,   "", N, "", "verify_url",   "text"),
    storage::F("KsefNumber",  &KsefSubmission::KsefNumber,  "", N, "", "ksef_number",  "text"),
    storage::F("Upo",         &KsefSubmission::Upo,         "", N, "", "upo",          "text"),
    storage::F("Error",       &KsefSubmission::Error,       "", N, "", "error",        "text"),
    storage::F("CreatedAt",   &KsefSubmission::CreatedAt,   "", N, "", "created_at",   "datetime"),
    storage::F("UpdatedAt",   &KsefSubmission::UpdatedAt,   "", N, "", "updated_at",   "datetime"),
    storage::F("DeletedAt",   &KsefSubmission::DeletedAt,   "", N, "", "deleted_at",   "datetime"),
    storage::F("UnreachableSinceMs", &KsefSubmission::UnreachableSinceMs, "", N, "", "unreachable_since_ms", "integer", "0"),
    storage::F("VerifyUrlCert", &KsefSubmission::VerifyUrlCert, "", N, "", "verify_url_cert", "text"));
// clang-format on

constexpr const auto& RecordOf(const KsefSubmission*) { return kKsefSubmissionRecord; }

// The invoice's latest submission, if any.
std::optional<KsefSubmission> LatestSubmission(storage::Connection& connection, uint64_t invoiceId);

// The submissions still on their way (queued, uploading, uploaded, numbered): invoices issued offline
// first, the earliest deadline first, then the others oldest first.
std::vector<KsefSubmission> OpenSubmissions(storage::Connection& connection);

// Writes every column of the submission (inside the caller's transaction); the offline flag is only
// ever set, so that an invoice issued offline while the queue held it stays offline.
void SaveSubmission(storage::Connection& tx, const KsefSubmission& submission);

// Sets the sending fields of the invoice: its state, the text of its last error and the kind of that
// error (ksef/problem.h; "" with no error).
void SetInvoiceKsefState(storage::Connection& tx, uint64_t invoiceId, KsefState state,
                         const std::string& error, const std::string& problem = "");
// The invoice accepted under `number` now.
void SetInvoiceSent(storage::Connection& tx, uint64_t invoiceId, const std::string& number);
// The invoice refused: back to a draft the user can correct, its kept document dropped so that the
// next send makes a new one.
void SetInvoiceRejected(storage::Connection& tx, uint64_t invoiceId, const std::string& error,
                        const std::string& problem);

// Records how the invoice was issued offline and its deadline (OfflineMode::None and no date: issued
// to be sent online).
void SetInvoiceOffline(storage::Connection& tx, uint64_t invoiceId, OfflineMode mode,
                       const CustomDate& deadline);
// Moves the deadline of an invoice issued offline whose way to KSeF is blocked today
// (models/offline_deadline.h: DeadlineWhileUnreachable).
void NoteUnreachable(storage::Connection& tx, uint64_t invoiceId, const CustomDate& today);

// Sets the error of every invoice still on its way (a refused token stops them all).
void SetOpenInvoicesError(storage::Connection& tx, const std::string& error, const std::string& problem);

// What the latest submission of an invoice gives it: the verification addresses (KOD I, and KOD II of
// an offline invoice) and whether a UPO is kept.
struct SubmissionLinks {
  uint64_t InvoiceID = 0;
  std::string VerifyUrl;
  bool HasUpo = false;
  std::string VerifyUrlCert;
};

// The links of the invoices with a submission.
std::vector<SubmissionLinks> VerifyUrls(storage::Connection& connection,
                                        const std::vector<uint64_t>& invoiceIds);

}  // namespace quorvex::models
