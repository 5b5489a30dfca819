#pragma once
// Storing a new invoice: the check and the write in one write transaction, the number taken from the
// profile's numbering when the invoice comes without one.

#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/record_rules.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::models {

enum class CreateOutcome { Invalid, Written };

// Validates and inserts the invoice. A blank invoice number with an issue date set becomes the next
// number of that date's period (models/numbering.h), chosen inside the same transaction as the
// insert, so concurrent saves never get one number twice. On Invalid the report holds the failures
// and nothing was written.
CreateOutcome CreateInvoice(storage::Database& db, Invoice& invoice,
                            std::vector<validation::ErrorResponse>& report);

}  // namespace quorvex::models
