#pragma once
// Queries about invoices that the invoice endpoints need beyond the generic reads.

#include <cstdint>
#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "platform/storage/database.h"

namespace quorvex::models {

// The distinct four-digit years of invoice_date over all stored invoices, removed ones included, in
// the database's order; invoices without a date give none.
std::vector<int64_t> InvoiceYears(storage::Connection& connection);

// The live lines of one invoice, by ascending id.
std::vector<InvoiceItem> LiveInvoiceLines(storage::Connection& connection, uint64_t invoiceId);

}  // namespace quorvex::models
