// The statements of KSeF submissions and of the invoices' sending fields (models/ksef_submission.h).
#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/ksef_document.h"
#include "apps/quorvex/models/ksef_submission.h"
#include "apps/quorvex/models/offline_deadline.h"
#include "platform/storage/query.h"

namespace quorvex::models {

// Latest means the highest id, not the newest timestamp: the rows are sorted by id descending and
// cut to one, so of submissions 4 and 9 of one invoice the second is returned.
std::optional<KsefSubmission> LatestSubmission(storage::Connection& connection, uint64_t invoiceId) {
  std::vector<KsefSubmission> found = storage::Find<KsefSubmission>(
      connection, storage::Query("invoice_id = ?", {static_cast<int64_t>(invoiceId)}, "id DESC", 1));
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<KsefSubmission> OpenSubmissions(storage::Connection& connection) {
  // The four stages are those of IsOpen and have to change together with it. Offline rows sort as
  // 0 and the others as 1, and the flag is tested against 1, '1' and 'true' so that each of these
  // stored forms counts as set. SQLite puts NULL first, so an invoice with no deadline comes
  // before the dated ones of its group. Equal deadlines fall back to the id: 2025-03-03 goes
  // before 2025-03-04 even when its submission was added later.
  return storage::Find<KsefSubmission>(
      connection, storage::Query("stage IN (?, ?, ?, ?)",
                                 {std::string(StageText(SubmissionStage::Queued)),
                                  std::string(StageText(SubmissionStage::Uploading)),
                                  std::string(StageText(SubmissionStage::Uploaded)),
                                  std::string(StageText(SubmissionStage::Numbered))},
                                 "CASE WHEN `offline` IN (1, '1', 'true') THEN 0 ELSE 1 END, "
                                 "(SELECT `ksef_deadline` FROM `invoices` WHERE `invoices`.`id` = "
                                 "`ksef_submissions`.`invoice_id`), `id`"));
}

// Only updates: the row must already exist, and an id without a row changes nothing. The invoice
// id, created_at and deleted_at stay as stored, and updated_at comes from the clock, not from the
// struct. The values are bound by position, so a column added to the text needs its value at the
// same place in the list.
void SaveSubmission(storage::Connection& tx, const KsefSubmission& s) {
  // KOD II, like the offline flag, is only ever set: the queue saves a copy read before the invoice was
  // issued offline (and its KOD II signed) and must not blank it.
  tx.Exec(
      "UPDATE `ksef_submissions` SET `stage` = ?, `offline` = CASE WHEN ? = 1 OR `offline` IN (1, '1', "
      "'true') THEN 1 ELSE 0 END, `attempts` = ?, `next_try_ms` = ?, "
      "`seller_nip` = ?, `session_ref` = ?, `element_ref` = ?, `invoice_hash` = ?, `verify_url` = ?, "
      "`ksef_number` = ?, `upo` = ?, `error` = ?, `updated_at` = ?, `unreachable_since_ms` = ?, "
      "`verify_url_cert` = COALESCE(NULLIF(?, ''), `verify_url_cert`) WHERE `id` = ?",
      {std::string(StageText(s.Stage)), static_cast<int64_t>(s.Offline), s.Attempts, s.NextTryMs, s.SellerNip,
       s.SessionRef, s.ElementRef, s.InvoiceHash, s.VerifyUrl, s.KsefNumber, s.Upo, s.Error,
       storage::FormatTimestamp(storage::Now()), s.UnreachableSinceMs, s.VerifyUrlCert,
       static_cast<int64_t>(s.ID)});
}

// The kind of the error is stored only together with an error text, so clearing the error clears
// both. The number and the time of sending are left alone. KsefState::None is written here as the
// empty text, which a partial update of the record would skip as a zero value.
void SetInvoiceKsefState(storage::Connection& tx, uint64_t invoiceId, KsefState state,
                         const std::string& error, const std::string& problem) {
  tx.Exec("UPDATE `invoices` SET `ksef_state` = ?, `ksef_error` = ?, `ksef_problem` = ? WHERE `id` = ?",
          {std::string(KsefStateText(state)), error, error.empty() ? std::string() : problem,
           static_cast<int64_t>(invoiceId)});
}

// State, number and time change in one statement, so the invoice is not seen as sent without its
// number. The submission's own row is not touched: its stage and number go through SaveSubmission.
void SetInvoiceSent(storage::Connection& tx, uint64_t invoiceId, const std::string& number) {
  tx.Exec(
      "UPDATE `invoices` SET `ksef_state` = ?, `ksef_number` = ?, `ksef_sent_at` = ?, `ksef_error` = '', "
      "`ksef_problem` = '' WHERE `id` = ?",
      {std::string(KsefStateText(KsefState::Sent)), number, storage::FormatTimestamp(storage::Now()),
       static_cast<int64_t>(invoiceId)});
}

// Clearing issued_at is what makes the invoice a draft again. The two steps belong in one
// transaction: if only the first took effect, the corrected draft would still have the refused
// document kept for it. The offline mode and the deadline stay as they were.
void SetInvoiceRejected(storage::Connection& tx, uint64_t invoiceId, const std::string& error,
                        const std::string& problem) {
  tx.Exec(
      "UPDATE `invoices` SET `ksef_state` = ?, `ksef_error` = ?, `ksef_problem` = ?, `issued_at` = NULL "
      "WHERE `id` = ?",
      {std::string(KsefStateText(KsefState::Rejected)), error, problem, static_cast<int64_t>(invoiceId)});
  DropKeptDocument(tx, invoiceId);
}

void SetInvoiceOffline(storage::Connection& tx, uint64_t invoiceId, OfflineMode mode,
                       const CustomDate& deadline) {
  // An unset date is passed as a default Value instead of the text of a date.
  storage::Value day;
  if (deadline.IsSet()) day = deadline.Text();
  tx.Exec("UPDATE `invoices` SET `ksef_offline_mode` = ?, `ksef_deadline` = ? WHERE `id` = ?",
          {std::string(OfflineModeText(mode)), day, static_cast<int64_t>(invoiceId)});
}

// Reads the invoice and writes back within the caller's transaction, so the deadline compared is
// the one replaced. SetInvoiceOffline sets both columns, hence the mode is passed on exactly as
// read.
void NoteUnreachable(storage::Connection& tx, uint64_t invoiceId, const CustomDate& today) {
  const Invoice invoice = storage::FindByID<Invoice>(tx, invoiceId);
  const CustomDate moved = DeadlineWhileUnreachable(invoice.KsefOfflineMode, invoice.KsefDeadline, today);
  // A deadline that does not move costs no write, so this can be called at each failed try.
  if (moved == invoice.KsefDeadline) return;
  SetInvoiceOffline(tx, invoiceId, invoice.KsefOfflineMode, moved);
}

// The stages are those of IsPending. A numbered submission is left out because its invoice already
// has its KSeF number and waits only for the UPO. The state of the invoices is not changed, and
// the problem is stored as given even when the error is empty.
void SetOpenInvoicesError(storage::Connection& tx, const std::string& error, const std::string& problem) {
  tx.Exec(
      "UPDATE `invoices` SET `ksef_error` = ?, `ksef_problem` = ? WHERE `id` IN (SELECT `invoice_id` FROM "
      "`ksef_submissions` WHERE `stage` IN (?, ?, ?) AND `deleted_at` IS NULL)",
      {error, problem, std::string(StageText(SubmissionStage::Queued)),
       std::string(StageText(SubmissionStage::Uploading)),
       std::string(StageText(SubmissionStage::Uploaded))});
}

std::vector<SubmissionLinks> VerifyUrls(storage::Connection& connection,
                                        const std::vector<uint64_t>& invoiceIds) {
  std::vector<SubmissionLinks> out;
  if (invoiceIds.empty()) return out;
  // The inner query picks the highest id of each invoice among the submissions not deleted, so an
  // older attempt's addresses never show. The ids travel as one JSON array expanded by json_each,
  // which keeps a single placeholder however many there are. Rows come in no set order and
  // invoices without a submission are absent, so match them by InvoiceID.
  auto statement = connection.Prepare(
      "SELECT `invoice_id`, `verify_url`, COALESCE(`upo`, '') <> '', COALESCE(`verify_url_cert`, '') FROM "
      "`ksef_submissions` WHERE `id` IN "
      "(SELECT MAX(`id`) FROM "
      "`ksef_submissions` WHERE `deleted_at` IS NULL AND `invoice_id` IN (SELECT value FROM json_each(?)) "
      "GROUP BY `invoice_id`)");
  statement->bind(1, storage::IdList(invoiceIds));
  while (statement->executeStep()) {
    out.push_back({static_cast<uint64_t>(statement->getColumn(0).getInt64()),
                   statement->getColumn(1).getString(), statement->getColumn(2).getInt64() != 0,
                   statement->getColumn(3).getString()});
  }
  return out;
}

}  // namespace quorvex::models
