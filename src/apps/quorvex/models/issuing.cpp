/*
 * Guards issued invoices against change and turns drafts into issued ones, with check, mark and
 * document in one write transaction.
 */
#include "apps/quorvex/models/issuing.h"

#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/proforma.h"
#include "platform/storage/query.h"

namespace quorvex::models {

void RefuseIfIssued(storage::Connection& connection, uint64_t id) {
  // Id 0 stands for an invoice not stored yet.
  if (id == 0) return;
  if (IsIssued(connection, id)) throw InvoiceIssued();
}

Invoice IssueInvoice(storage::Database& db, uint64_t id, const IssuedDocumentKeeper& keep) {
  return db.Write([&](storage::Connection& tx) {
    Invoice invoice = storage::FindByID<Invoice>(tx, id);
    RefuseToIssueProforma(invoice);
    if (!invoice.IssuedAt) {
      MarkIssued(tx, id);
      if (keep) keep(tx, id);
      // Read again so that the result carries the moment MarkIssued stored.
      invoice = storage::FindByID<Invoice>(tx, id);
    }
    return invoice;
  });
}

}  // namespace quorvex::models
