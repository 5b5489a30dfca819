#include "apps/quorvex/models/invoice_update.h"

#include <algorithm>

#include "apps/quorvex/models/currency.h"
#include "apps/quorvex/models/invoice_queries.h"
#include "apps/quorvex/models/issuing.h"
#include "platform/storage/query.h"
#include "utils/log.h"

namespace quorvex::models {

bool containsInvoiceItem(const std::vector<InvoiceItem>& items, const InvoiceItem& item) {
  return std::any_of(items.begin(), items.end(), [&](const InvoiceItem& i) { return i.ID == item.ID; });
}

UpdateOutcome UpdateInvoice(storage::Database& db, Invoice& invoice, std::vector<ErrorResponse>& report) {
  return db.Write([&](storage::Connection& tx) {
    RefuseIfIssued(tx, invoice.ID);
    // The rules include the lines' ownership (Invoice::CheckStored), checked against this transaction.
    report = ValidateStruct(invoice, &tx);
    if (!report.empty()) return UpdateOutcome::Invalid;
    storage::FindByID<Invoice>(tx, invoice.ID);  // must exist and be live

    ApplyCurrency(invoice);
    if (storage::Update(tx, invoice, invoice, storage::SaveLines::Overwrite) == 0)
      return UpdateOutcome::NoRowAffected;

    std::vector<uint64_t> leftOut;
    for (const InvoiceItem& line : LiveInvoiceLines(tx, invoice.ID)) {
      if (!containsInvoiceItem(invoice.Items, line)) leftOut.push_back(line.ID);
    }
    if (!leftOut.empty()) RemoveInvoiceLines(tx, leftOut);
    // The record, never its content: customers' data stays out of the log.
    Logf("Invoice {} updated: {} lines, {} removed", invoice.ID, invoice.Items.size(), leftOut.size());
    // What no request body sets, as stored: the answer tells the kind and the payments as a read would.
    const Invoice stored = storage::FindByID<Invoice>(tx, invoice.ID);
    invoice.Kind = stored.Kind;
    invoice.ProformaID = stored.ProformaID;
    invoice.MadeInvoiceID = stored.MadeInvoiceID;
    invoice.PaidAmount = stored.PaidAmount;
    invoice.PaidDate = stored.PaidDate;
    invoice.EffectiveTotal = stored.EffectiveTotal;
    return UpdateOutcome::Written;
  });
}

}  // namespace quorvex::models
