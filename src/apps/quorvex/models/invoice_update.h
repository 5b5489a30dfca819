#pragma once
// Storing a changed invoice: the check and the write of the invoice with all its lines in one write
// transaction.

#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/record_rules.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::models {

enum class UpdateOutcome { Invalid, Written, NoRowAffected };

// In one write transaction taken before the check: refuses an issued invoice (InvoiceIssued),
// validates the invoice, refuses a line id that is not a live line of this invoice (rule "own_line"
// on "Invoice.Items[i].ID"; nothing moved, nothing revived), then writes the invoice's non-zero fields
// and the computed totals, writes every line in full (new lines get ids) and soft-deletes the stored
// lines the invoice no longer lists; on Written, `invoice` also holds what no request body sets (its
// kind, payments and links) as stored. On Invalid the
// report holds the failures and nothing was written; throws storage::RecordNotFound when there is no live
// invoice with that id.
UpdateOutcome UpdateInvoice(storage::Database& db, Invoice& invoice, std::vector<ErrorResponse>& report);

// True when a line of the list has the same ID as the given line.
bool containsInvoiceItem(const std::vector<InvoiceItem>& items, const InvoiceItem& item);

}  // namespace quorvex::models
