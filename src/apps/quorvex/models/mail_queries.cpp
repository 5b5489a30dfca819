/*
 * Answers two questions from the outgoing_mails table with prepared statements, changing nothing.
 * Both queries skip deleted messages and read a missing or empty kind as "invoice", so such rows
 * count as invoice mail.
 */
#include "apps/quorvex/models/mail_queries.h"

#include <nlohmann/json.hpp>

#include "platform/storage/database.h"

namespace quorvex::models {

std::string LastInvoiceAddress(storage::Connection& connection, uint64_t invoiceId) {
  // The comparison with 'sent' yields 1 or 0, so sent messages sort first and the highest id wins
  // within each group: with message 5 sent and 8 queued, the address of 5 is returned. Failed
  // messages are not considered.
  auto statement = connection.Prepare(
      "SELECT `to_header` FROM `outgoing_mails` WHERE `invoice_id` = ? AND `deleted_at` IS NULL AND "
      "COALESCE(NULLIF(`kind`, ''), 'invoice') = 'invoice' AND `state` <> 'failed' AND `to_header` <> '' "
      "ORDER BY `state` = 'sent' DESC, `id` DESC LIMIT 1");
  statement->bind(1, static_cast<int64_t>(invoiceId));
  return statement->executeStep() ? statement->getColumn(0).getString() : std::string();
}

nlohmann::json MailStates(storage::Connection& connection, const std::vector<uint64_t>& ids) {
  nlohmann::json out = nlohmann::json::array();
  auto statement = connection.Prepare(
      "SELECT `id`, `invoice_id`, COALESCE(NULLIF(`kind`, ''), 'invoice'), `to_header`, `state`, `error` "
      "FROM `outgoing_mails` WHERE `id` = ? AND `deleted_at` IS NULL");
  for (const uint64_t id : ids) {
    // One statement serves all the ids, and SQLite refuses a new binding on a statement that has
    // been stepped and not reset. An id given twice is reported twice.
    statement->reset();
    statement->bind(1, static_cast<int64_t>(id));
    if (!statement->executeStep()) continue;
    std::string state = statement->getColumn(4).getString();
    if (state == "sending") state = "queued";
    out.push_back({{"id", statement->getColumn(0).getInt64()},
                   {"invoice_id", statement->getColumn(1).getInt64()},
                   {"kind", statement->getColumn(2).getString()},
                   {"to", statement->getColumn(3).getString()},
                   {"state", state},
                   {"error", statement->getColumn(5).getString()}});
  }
  return out;
}

}  // namespace quorvex::models
