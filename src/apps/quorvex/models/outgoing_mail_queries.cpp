// The statements of the mail queue (models/outgoing_mail.h).
#include <nlohmann/json.hpp>

#include "apps/quorvex/models/outgoing_mail.h"
#include "platform/storage/query.h"

namespace quorvex::models {

// Neither filters nor sorts by NextTryMs, so messages whose moment has not come yet are in the
// result too.
std::vector<OutgoingMail> OpenMails(storage::Connection& connection) {
  return storage::Find<OutgoingMail>(connection, storage::Query("state IN ('queued', 'sending')", {}, "id"));
}

void SaveMailState(storage::Connection& tx, const OutgoingMail& m) {
  // With any other state the CASE below keeps the stored text, because a later try still has to
  // send it.
  const bool finished = m.State == "sent" || m.State == "failed";
  // The values bind by position, so their order must follow the question marks; the finished flag
  // stands between sent_at and updated_at. An unset SentAt is written as NULL over any earlier
  // time. Only the row's text is emptied, not m.Mime.
  tx.Exec(
      "UPDATE `outgoing_mails` SET `state` = ?, `attempts` = ?, `next_try_ms` = ?, `error` = ?, `sent_at` = "
      "?, "
      "`mime` = CASE WHEN ? THEN '' ELSE `mime` END, `updated_at` = ? WHERE `id` = ?",
      {m.State, m.Attempts, m.NextTryMs, m.Error,
       m.SentAt ? storage::Value(storage::FormatTimestamp(*m.SentAt)) : storage::Value(nullptr),
       static_cast<int64_t>(finished), storage::FormatTimestamp(storage::Now()), static_cast<int64_t>(m.ID)});
}

nlohmann::json MailLog(storage::Connection& connection, uint64_t invoiceId) {
  // Starting from an explicit array makes an invoice without messages give [] rather than null.
  nlohmann::json log = nlohmann::json::array();
  // Columns are read below by position from 0, while bind counts from 1. A row whose kind is empty
  // or NULL reads as "invoice": NULLIF turns '' into NULL and COALESCE fills it in.
  auto statement = connection.Prepare(
      "SELECT COALESCE(`sent_at`, `created_at`), `to_header`, `subject`, `state`, `error`, `id`, "
      "COALESCE(NULLIF(`kind`, ''), 'invoice') FROM `outgoing_mails` "
      "WHERE `invoice_id` = ? AND `deleted_at` IS NULL ORDER BY `id`");
  statement->bind(1, static_cast<int64_t>(invoiceId));
  while (statement->executeStep()) {
    std::string state = statement->getColumn(3).getString();
    // A message being handed over is still on its way, as far as the user can tell.
    if (state == "sending") state = "queued";
    log.push_back({{"id", statement->getColumn(5).getInt64()},
                   {"at", statement->getColumn(0).getString()},
                   {"to", statement->getColumn(1).getString()},
                   {"subject", statement->getColumn(2).getString()},
                   {"state", state},
                   {"error", statement->getColumn(4).getString()},
                   {"kind", statement->getColumn(6).getString()}});
  }
  return log;
}

}  // namespace quorvex::models
