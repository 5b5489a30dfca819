#pragma once
// A correction invoice as printed: the values of the invoice's print view, with the lines that
// changed as "było / jest" rows, the differences per rate, and the amount to pay or to return.

#include <nlohmann/json.hpp>

#include "apps/quorvex/models/invoice.h"

namespace quorvex::program {

// The print values of `correction` (see InvoicePrintValues), given the invoice it corrects with its
// lines: "Lines" the changed rows, each with "State" "before" or "after"; "Rates" the differences per
// rate; "Net", "VatTotal", "Gross" the differences; "InWords" the amount to pay or to return (without
// its sign); and "Correction": the corrected invoice's number, date and KSeF number, the reason, the
// type, and "Direction" "pay", "return" or "none".
nlohmann::json CorrectionPrintValues(const models::Invoice& correction, const models::Invoice& corrected);

}  // namespace quorvex::program
