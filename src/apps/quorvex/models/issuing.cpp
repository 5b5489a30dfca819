#include "apps/quorvex/models/issuing.h"

#include "platform/storage/query.h"

namespace quorvex::models {

void RefuseIfIssued(storage::Connection& connection, uint64_t id) {
  if (id == 0) return;
  auto statement = connection.Prepare("SELECT `issued_at` IS NOT NULL FROM `invoices` WHERE `id` = ?");
  statement->bind(1, static_cast<int64_t>(id));
  if (statement->executeStep() && statement->getColumn(0).getInt() != 0) throw InvoiceIssued();
}

Invoice IssueInvoice(storage::Database& db, uint64_t id) {
  return db.Write([&](storage::Connection& tx) {
    Invoice invoice = storage::FindByID<Invoice>(tx, id);
    if (!invoice.IssuedAt) {
      tx.Exec("UPDATE `invoices` SET `issued_at` = ? WHERE `id` = ?",
              {storage::FormatTimestamp(storage::Now()), static_cast<int64_t>(id)});
      invoice = storage::FindByID<Invoice>(tx, id);
    }
    return invoice;
  });
}

}  // namespace quorvex::models
