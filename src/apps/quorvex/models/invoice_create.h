#pragma once
// Storing a new invoice: the check and the write in one write transaction, the number taken from the
// profile's numbering when the invoice comes without one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/quorvex/models/invoice.h"
#include "apps/quorvex/models/record_rules.h"

namespace quorvex::storage {
class Database;
}

namespace quorvex::models {

enum class CreateOutcome { Invalid, Written };

// The kinds a new invoice may be made as, by the text that names them ("VAT", "PRO"): a correction is
// made from the invoice it corrects (models/correction.h), never on its own; nothing for any other text.
std::optional<InvoiceKind> CreatableKind(std::string_view text);
// "VAT PRO": the texts CreatableKind takes, for the validation report.
std::string CreatableKindTexts();

// Validates and inserts the invoice. A blank invoice number with an issue date set becomes the next
// number of that date's period in the series of the invoice's kind (models/numbering.h), chosen inside the
// same transaction as the insert, so concurrent saves never get one number twice. On Invalid the report holds
// the failures and nothing was written.
CreateOutcome CreateInvoice(storage::Database& db, Invoice& invoice,
                            std::vector<validation::ErrorResponse>& report);

}  // namespace quorvex::models
